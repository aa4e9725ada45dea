#include "platform/log_file_win.h"

#include <windows.h>

#include <string>
#include <utility>

#include "platform/folder_handle_win.h"
#include "platform/unique_handle_win.h"

namespace mendlet {
namespace {

// %TEMP% belongs to the user's unelevated programs as much as to us: whatever lies there may
// be a link planted to have the administrator truncate, write or move a file of the
// attacker's choosing. So the log writes only into a file it has just created itself,
// touches no name by following a link, and acts on the previous log through its handle.

class FileLog : public LogSink {
public:
    FileLog() = default;
    FileLog(UniqueFile folder, UniqueFile file) : folder_(std::move(folder)), file_(std::move(file)) {}

    void WriteLine(const std::string& line) override {
        if (!file_) return;
        const std::string text = line + "\r\n";
        DWORD written = 0;
        // Straight to the system: what was written survives the program, however it ends.
        if (!WriteFile(file_.get(), text.data(), static_cast<DWORD>(text.size()), &written, nullptr) ||
            written != text.size()) {
            file_.reset();  // a full disk or the like: the rest is dropped
        }
    }

private:
    UniqueFile folder_;  // held, without delete sharing, while the log is written
    UniqueFile file_;
};

// A file of its own (no link, no second name), whose one name lies right in the folder.
bool PlainFileIn(HANDLE file, const std::wstring& folder) {
    BY_HANDLE_FILE_INFORMATION info{};
    if (!GetFileInformationByHandle(file, &info)) return false;
    if (info.dwFileAttributes & (FILE_ATTRIBUTE_REPARSE_POINT | FILE_ATTRIBUTE_DIRECTORY)) return false;
    if (info.nNumberOfLinks != 1) return false;
    const std::wstring path = FinalPath(file);
    const size_t slash = path.find_last_of(L'\\');
    return slash != std::wstring::npos && SamePath(path.substr(0, slash), folder);
}

// The temporary folder itself, not whatever a link there points to. Opened without delete
// sharing, so that it cannot be renamed or replaced while held; Windows also refuses to
// rename any folder above it while it is open, which pins the whole path.
UniqueFile OpenFolder(const std::wstring& path) {
    UniqueFile folder(CreateFileW(path.c_str(), FILE_LIST_DIRECTORY | FILE_READ_ATTRIBUTES | SYNCHRONIZE,
                                  FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING,
                                  FILE_FLAG_BACKUP_SEMANTICS | FILE_FLAG_OPEN_REPARSE_POINT, nullptr));
    BY_HANDLE_FILE_INFORMATION info{};
    if (!folder || !GetFileInformationByHandle(folder.get(), &info) ||
        !(info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) || (info.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT))
        return UniqueFile();
    return folder;
}

// The previous run's log becomes <name>.1.log: renamed through its own handle, relative to the
// held folder, and only when it is a plain file of that folder. A name that is a link, or a
// second name of another file, stays as it is, and then the new log cannot be created either.
void KeepPrevious(HANDLE folder, const std::wstring& folderPath, const std::wstring& current,
                  const std::wstring& previousName) {
    UniqueFile old(CreateFileW(current.c_str(), DELETE | FILE_READ_ATTRIBUTES,
                               FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING,
                               FILE_FLAG_OPEN_REPARSE_POINT, nullptr));
    if (!old || !PlainFileIn(old.get(), folderPath)) return;
    // Replaces the name <name>.1.log, never what a link there points to.
    RenameIntoFolder(old.get(), folder, previousName, true);
}

}  // namespace

std::unique_ptr<LogSink> OpenTempLog(const std::string& name) {
    wchar_t temp[MAX_PATH + 1] = {};
    const DWORD length = GetTempPathW(MAX_PATH + 1, temp);
    if (length == 0 || length > MAX_PATH) return std::make_unique<FileLog>();
    const std::wstring folderName(temp, length);
    UniqueFile folder = OpenFolder(folderName);
    const std::wstring folderPath = folder ? FinalPath(folder.get()) : std::wstring();
    if (folderPath.empty()) return std::make_unique<FileLog>();

    const std::wstring wideName(name.begin(), name.end());
    const std::wstring current = folderName + wideName + L".log";
    KeepPrevious(folder.get(), folderPath, current, wideName + L".1.log");
    // Only a name that is free is taken: nothing planted there, a dangling link included, is
    // ever followed or written through. Others may read the log while the program runs, as
    // support asks for it.
    UniqueFile file(CreateFileW(current.c_str(), GENERIC_WRITE, FILE_SHARE_READ, nullptr, CREATE_NEW,
                                FILE_ATTRIBUTE_NORMAL | FILE_FLAG_OPEN_REPARSE_POINT, nullptr));
    if (!file || !PlainFileIn(file.get(), folderPath)) return std::make_unique<FileLog>();
    return std::make_unique<FileLog>(std::move(folder), std::move(file));
}

}  // namespace mendlet
