// Win32SystemServices: files and folders, found by their names.

#include "platform/system_services_win.h"

#include <restartmanager.h>

#include <memory>
#include <string>
#include <vector>

#include "platform/ansi_text_win.h"
#include "platform/file_stream_win.h"
#include "platform/system_library_win.h"
#include "platform/unique_handle_win.h"

namespace mendlet {
namespace {

// Null when the file cannot be opened, so callers test the pointer rather than a handle value.
std::unique_ptr<FileStream> OpenFile(const std::string& path, DWORD access, DWORD share, DWORD disposition) {
    UniqueFile file(CreateFileA(path.c_str(), access, share, nullptr, disposition, FILE_ATTRIBUTE_NORMAL, nullptr));
    if (!file) return nullptr;
    return std::make_unique<Win32FileStream>(std::move(file));
}

// The Restart Manager (Vista and later) names the programs that hold a file. Loaded when
// asked for: older systems and Wine may lack it, and then no names are given.
class RestartManager {
public:
    RestartManager() {
        HMODULE module = LoadSystemLibrary("rstrtmgr.dll");
        start_ = SystemFunction<decltype(&RmStartSession)>(module, "RmStartSession");
        register_ = SystemFunction<decltype(&RmRegisterResources)>(module, "RmRegisterResources");
        list_ = SystemFunction<decltype(&RmGetList)>(module, "RmGetList");
        end_ = SystemFunction<decltype(&RmEndSession)>(module, "RmEndSession");
    }

    // Opens a session, registers the one file and asks for the list twice: first for its size,
    // then for its entries. Any failure gives an empty list, which therefore does not prove that
    // no one holds the file.
    std::vector<std::string> Holders(const std::string& path) const {
        std::vector<std::string> names;
        if (!start_ || !register_ || !list_ || !end_) return names;
        DWORD session = 0;
        WCHAR key[CCH_RM_SESSION_KEY + 1] = {};
        if (start_(&session, 0, key) != ERROR_SUCCESS) return names;
        // Must outlive the register call, since files only points into it.
        std::wstring file = Wide(path);
        LPCWSTR files[] = {file.c_str()};
        UINT needed = 0;
        UINT count = 0;
        DWORD reasons = 0;
        // With room for no entries, ERROR_MORE_DATA is the answer that means there are holders;
        // plain success means there are none.
        if (register_(session, 1, files, 0, nullptr, 0, nullptr) == ERROR_SUCCESS &&
            list_(session, &needed, &count, nullptr, &reasons) == ERROR_MORE_DATA && needed > 0) {
            std::vector<RM_PROCESS_INFO> processes(needed);
            // Going in, count is the room in the array; coming out, the entries filled. If more
            // programs have taken the file in between, the call fails again and no names are
            // given.
            count = needed;
            if (list_(session, &needed, &count, processes.data(), &reasons) == ERROR_SUCCESS) {
                for (UINT i = 0; i < count; ++i) names.push_back(Narrow(processes[i].strAppName));
            }
        }
        // Reached whether or not the listing worked: an unended session would stay open, and their
        // number is limited.
        end_(session);
        return names;
    }

private:
    decltype(&RmStartSession) start_ = nullptr;
    decltype(&RmRegisterResources) register_ = nullptr;
    decltype(&RmGetList) list_ = nullptr;
    decltype(&RmEndSession) end_ = nullptr;
};

}  // namespace

// INVALID_FILE_ATTRIBUTES when the path cannot be queried.
uint32_t Win32SystemServices::AttributesOf(const std::string& path) { return GetFileAttributesA(path.c_str()); }

bool Win32SystemServices::SetAttributes(const std::string& path, uint32_t attributes) {
    return SetFileAttributesA(path.c_str(), attributes) != FALSE;
}

// Makes the last folder of the path only, and is false too when it already exists.
bool Win32SystemServices::MakeDirectory(const std::string& path) {
    return CreateDirectoryA(path.c_str(), nullptr) != FALSE;
}

// Looks the name up without opening the file, so one that another program holds exclusively is
// still found. Wildcards in path would be matched, and only the first match counts.
bool Win32SystemServices::FileExists(const std::string& path) {
    WIN32_FIND_DATAA found;
    UniqueFind find(FindFirstFileA(path.c_str(), &found));
    return find && (found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) == 0;
}

bool Win32SystemServices::ListDirectory(const std::string& pattern, std::vector<DirEntry>& entries) {
    entries.clear();
    WIN32_FIND_DATAA found;
    UniqueFind find(FindFirstFileA(pattern.c_str(), &found));
    if (!find) return false;
    do {
        std::string name = found.cFileName;
        // In a do-while loop, continue goes on to the FindNextFileA condition, so skipping an
        // entry still advances.
        if (name == "." || name == "..") continue;
        entries.push_back({std::move(name), found.dwFileAttributes});
    } while (FindNextFileA(find.get(), &found));
    // A folder with nothing but the two dot entries gives false, just like a failed search.
    return !entries.empty();
}

std::unique_ptr<FileStream> Win32SystemServices::OpenRead(const std::string& path, ShareMode share) {
    // Even with ShareMode::Read, the open fails while another program has the file open for
    // writing.
    return OpenFile(path, GENERIC_READ, share == ShareMode::Read ? FILE_SHARE_READ : 0, OPEN_EXISTING);
}

// Empties a file that exists. Nobody else can open it until the stream is closed, and what was
// written can be read back through the same stream.
std::unique_ptr<FileStream> Win32SystemServices::CreateAlways(const std::string& path) {
    return OpenFile(path, GENERIC_READ | GENERIC_WRITE, 0, CREATE_ALWAYS);
}

std::vector<std::string> Win32SystemServices::FileHolders(const std::string& path) {
    // The library is looked up on the first call only; each call then runs a session of its own.
    static const RestartManager manager;
    return manager.Holders(path);
}

bool Win32SystemServices::RemoveFile(const std::string& path) { return DeleteFileA(path.c_str()) != FALSE; }

}  // namespace mendlet
