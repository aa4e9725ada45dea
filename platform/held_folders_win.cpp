// Win32SystemServices: held folders and the files in them, each acted on through its handle.

#include "platform/system_services_win.h"

#include <memory>
#include <string>
#include <vector>

#include "platform/ansi_text_win.h"
#include "platform/file_stream_win.h"
#include "platform/unique_handle_win.h"

namespace mendlet {
namespace {

// The path of an open file or folder as the system resolved it, links and all, in the
// form \\?\C:\Games\TQ. Empty when the system cannot tell.
std::wstring FinalPath(HANDLE handle) {
    std::wstring path(MAX_PATH, L'\0');
    for (;;) {
        const DWORD length = GetFinalPathNameByHandleW(handle, path.data(), static_cast<DWORD>(path.size()),
                                                       FILE_NAME_NORMALIZED | VOLUME_NAME_DOS);
        if (length == 0) return std::wstring();
        if (length < path.size()) {
            path.resize(length);
            return path;
        }
        path.resize(length + 1);
    }
}

class Win32FolderHold : public FolderHold {
public:
    explicit Win32FolderHold(std::vector<std::wstring>& held) : held_(held) {}
    ~Win32FolderHold() override {
        for (const std::wstring& path : paths_) {
            for (auto it = held_.begin(); it != held_.end(); ++it) {
                if (*it == path) {
                    held_.erase(it);
                    break;
                }
            }
        }
    }
    Win32FolderHold(const Win32FolderHold&) = delete;
    Win32FolderHold& operator=(const Win32FolderHold&) = delete;

    const std::vector<std::wstring>& Paths() const { return paths_; }
    void Add(UniqueFile handle, std::wstring path) {
        handles_.push_back(std::move(handle));
        held_.push_back(path);
        paths_.push_back(std::move(path));
    }

private:
    std::vector<std::wstring>& held_;
    std::vector<std::wstring> paths_;
    std::vector<UniqueFile> handles_;
};

}  // namespace

namespace {

// A link the attribute does not show (a link the system resolves on its own, such as Wine's
// links of the host) still moves the folder away from the parent it was named under.
bool UnderHeldParent(const std::string& folder, const std::wstring& path, const std::vector<std::string>& folders,
                     const std::vector<std::wstring>& held) {
    const size_t last = folder.find_last_of('\\');
    const std::string parent = folder.substr(0, last == std::string::npos ? 0 : last);
    for (size_t i = 0; i < held.size(); ++i) {
        if (folders[i] != parent) continue;
        const size_t cut = path.rfind(L'\\');
        return cut == held[i].size() && CompareStringOrdinal(path.c_str(), static_cast<int>(cut), held[i].c_str(),
                                                             static_cast<int>(cut), TRUE) == CSTR_EQUAL;
    }
    return true;  // its parent is not held: the attribute alone tells
}

}  // namespace

// A folder is held by a handle that may read it (an open for attributes alone takes no part in
// sharing) and shares read and write but not delete. While it is open Windows refuses every
// open for delete access, and with it every rename, move or removal of the folder, with a
// sharing violation. A rename of a folder above it fails too: NTFS refuses to rename a folder
// while anything below it is open (access denied). The whole path is held all the same, so
// that no folder's protection rests on that rule alone; Wine, at least, does not keep it.
std::unique_ptr<FolderHold> Win32SystemServices::HoldFolders(const std::vector<std::string>& folders,
                                                             std::string& refused) {
    auto hold = std::make_unique<Win32FolderHold>(heldFolders_);
    for (const std::string& folder : folders) {
        UniqueFile handle(CreateFileW(Wide(folder).c_str(), FILE_LIST_DIRECTORY | FILE_READ_ATTRIBUTES,
                                        FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING,
                                        FILE_FLAG_BACKUP_SEMANTICS | FILE_FLAG_OPEN_REPARSE_POINT, nullptr));
        DWORD error = ERROR_SUCCESS;
        BY_HANDLE_FILE_INFORMATION info;
        std::wstring path;
        if (!handle) {
            error = GetLastError();
        } else if (!GetFileInformationByHandle(handle.get(), &info)) {
            error = GetLastError();
        } else if (info.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) {
            error = kErrorLinkRefused;
        } else if ((info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) == 0) {
            error = ERROR_DIRECTORY;
        } else if ((path = FinalPath(handle.get())).empty()) {
            error = GetLastError();
        } else if (!UnderHeldParent(folder, path, folders, hold->Paths())) {
            error = kErrorLinkRefused;
        }
        if (error != ERROR_SUCCESS) {
            refused = folder;
            handle.reset();
            hold.reset();
            SetLastError(error);
            return nullptr;
        }
        hold->Add(std::move(handle), std::move(path));
    }
    return hold;
}

bool Win32SystemServices::InHeldFolder(HANDLE file) const {
    const std::wstring path = FinalPath(file);
    const size_t cut = path.rfind(L'\\');
    if (cut == std::wstring::npos) return false;
    for (const std::wstring& folder : heldFolders_) {
        if (folder.size() == cut && CompareStringOrdinal(path.c_str(), static_cast<int>(cut), folder.c_str(),
                                                         static_cast<int>(cut), TRUE) == CSTR_EQUAL)
            return true;
    }
    return false;
}

// The path is looked up once, at this open; everything after acts on the handle, so that a
// name swapped for a link in the meantime changes nothing.
UniqueFile Win32SystemServices::OpenHeldFile(const std::string& path, DWORD access, DWORD share, DWORD disposition) {
    UniqueFile file(CreateFileW(Wide(path).c_str(), access | FILE_READ_ATTRIBUTES, share, nullptr, disposition,
                                FILE_ATTRIBUTE_NORMAL | FILE_FLAG_OPEN_REPARSE_POINT, nullptr));
    if (!file) return file;
    BY_HANDLE_FILE_INFORMATION info;
    DWORD error = ERROR_SUCCESS;
    if (!GetFileInformationByHandle(file.get(), &info)) {
        error = GetLastError();
    } else if ((info.dwFileAttributes & (FILE_ATTRIBUTE_REPARSE_POINT | FILE_ATTRIBUTE_DIRECTORY)) != 0 ||
               !InHeldFolder(file.get())) {
        error = kErrorLinkRefused;
    }
    if (error == ERROR_SUCCESS) return file;
    if (disposition == CREATE_NEW) {  // ours, made through a link: it goes again
        FILE_DISPOSITION_INFO remove = {TRUE};
        SetFileInformationByHandle(file.get(), FileDispositionInfo, &remove, sizeof remove);
    }
    file.reset();
    SetLastError(error);
    return file;
}

std::unique_ptr<FileStream> Win32SystemServices::CreateHeldFile(const std::string& path) {
    UniqueFile file = OpenHeldFile(path, GENERIC_READ | GENERIC_WRITE | DELETE, 0, CREATE_NEW);
    if (!file) return nullptr;
    return std::make_unique<Win32FileStream>(std::move(file));
}

namespace {

// A file with other names is another file too: its attributes are not ours to change.
bool OtherNames(HANDLE file) {
    BY_HANDLE_FILE_INFORMATION info;
    return !GetFileInformationByHandle(file, &info) || info.nNumberOfLinks > 1;
}

bool SetNormalAttributes(HANDLE file) {
    FILE_BASIC_INFO basic = {};  // times of zero stay as they are
    basic.FileAttributes = FILE_ATTRIBUTE_NORMAL;
    return SetFileInformationByHandle(file, FileBasicInfo, &basic, sizeof basic) != FALSE;
}

}  // namespace

// Attributes alone take no part in sharing: a game file that the game holds open is cleared
// as well, and the change itself then reports it in use.
bool Win32SystemServices::ClearHeldFileAttributes(const std::string& path) {
    UniqueFile file(OpenHeldFile(path, FILE_WRITE_ATTRIBUTES,
                                   FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, OPEN_EXISTING));
    if (!file) return false;
    if (OtherNames(file.get())) {
        SetLastError(kErrorLinkRefused);
        return false;
    }
    return SetNormalAttributes(file.get());
}

bool Win32SystemServices::StampHeldFile(const std::string& path, uint32_t dosDateTime) {
    UniqueFile file(OpenHeldFile(path, FILE_READ_ATTRIBUTES | FILE_WRITE_ATTRIBUTES,
                                   FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, OPEN_EXISTING));
    if (!file) return false;
    FILETIME local;
    FILETIME wanted;
    FILETIME now;
    if (!DosDateTimeToFileTime(HIWORD(dosDateTime), LOWORD(dosDateTime), &local) ||
        !LocalFileTimeToFileTime(&local, &wanted) || !GetFileTime(file.get(), nullptr, nullptr, &now))
        return false;
    if (CompareFileTime(&now, &wanted) == 0) return true;
    return SetFileTime(file.get(), nullptr, nullptr, &wanted) != FALSE;
}

// Shares as DeleteFile does, so that a file another program holds is refused as in use.
bool Win32SystemServices::RemoveHeldFile(const std::string& path) {
    UniqueFile file(OpenHeldFile(path, DELETE | FILE_WRITE_ATTRIBUTES,
                                   FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, OPEN_EXISTING));
    if (!file) return false;
    BY_HANDLE_FILE_INFORMATION info;
    if (!GetFileInformationByHandle(file.get(), &info)) return false;
    if (info.dwFileAttributes & FILE_ATTRIBUTE_READONLY) {
        if (info.nNumberOfLinks > 1) {
            SetLastError(kErrorLinkRefused);
            return false;
        }
        if (!SetNormalAttributes(file.get())) return false;
    }
    FILE_DISPOSITION_INFO remove = {TRUE};
    return SetFileInformationByHandle(file.get(), FileDispositionInfo, &remove, sizeof remove) != FALSE;
}

}  // namespace mendlet
