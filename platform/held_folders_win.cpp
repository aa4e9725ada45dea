// Win32SystemServices: held folders and the files in them, each acted on through its handle,
// opened relative to its held folder's handle.

#include "platform/system_services_win.h"

#include <winternl.h>

#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "platform/ansi_text_win.h"
#include "platform/file_stream_win.h"
#include "platform/folder_handle_win.h"
#include "platform/unique_handle_win.h"

namespace mendlet {

class Win32FolderHold : public FolderHold {
public:
    explicit Win32FolderHold(std::vector<Win32SystemServices::HeldFolder>& held) : held_(held) {}
    ~Win32FolderHold() override {
        for (const UniqueFile& handle : handles_) {
            for (auto it = held_.begin(); it != held_.end(); ++it) {
                if (it->handle == handle.get()) {
                    held_.erase(it);
                    break;
                }
            }
        }
    }
    Win32FolderHold(const Win32FolderHold&) = delete;
    Win32FolderHold& operator=(const Win32FolderHold&) = delete;

    // The folders of this hold so far, by the name each was held by.
    const Win32SystemServices::HeldFolder* Find(const std::string& name) const {
        for (const auto& folder : held_)
            for (const UniqueFile& handle : handles_)
                if (folder.handle == handle.get() && folder.name == name) return &folder;
        return nullptr;
    }
    void Add(UniqueFile handle, std::string name, std::wstring path, bool game) {
        held_.push_back({std::move(name), handle.get(), std::move(path), game});
        handles_.push_back(std::move(handle));
    }

private:
    std::vector<Win32SystemServices::HeldFolder>& held_;
    std::vector<UniqueFile> handles_;
};

namespace {

// Whether the object behind an open handle is now a link: a folder held since may have been
// made a mount point in place, which needs no rename and so no delete access.
bool IsLinkNow(HANDLE handle) {
    BY_HANDLE_FILE_INFORMATION info;
    return !GetFileInformationByHandle(handle, &info) || (info.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0;
}

// A link the attribute does not show (a link the system resolves on its own, such as Wine's
// links of the host) still moves the folder away from the parent it was named under.
bool UnderHeldParent(const std::string& folder, const std::wstring& path, const Win32FolderHold& hold) {
    const size_t last = folder.find_last_of('\\');
    const auto* parent = hold.Find(folder.substr(0, last == std::string::npos ? 0 : last));
    if (!parent) return true;  // its parent is not held: the attribute alone tells
    const size_t cut = path.rfind(L'\\');
    return cut != std::wstring::npos && SamePath(path.substr(0, cut), parent->path);
}

// Where a file's one path lies: right in the folder the system resolved for folderPath.
bool LiesIn(HANDLE file, const std::wstring& folderPath) {
    const std::wstring path = FinalPath(file);
    const size_t cut = path.rfind(L'\\');
    return cut != std::wstring::npos && SamePath(path.substr(0, cut), folderPath);
}

bool OtherNames(HANDLE file) {
    BY_HANDLE_FILE_INFORMATION info;
    return !GetFileInformationByHandle(file, &info) || info.nNumberOfLinks > 1;
}

bool SetNormalAttributes(HANDLE file) {
    FILE_BASIC_INFO basic = {};  // times of zero stay as they are
    basic.FileAttributes = FILE_ATTRIBUTE_NORMAL;
    return SetFileInformationByHandle(file, FileBasicInfo, &basic, sizeof basic) != FALSE;
}

void SplitName(const std::string& path, std::string& folder, std::string& name) {
    const size_t cut = path.find_last_of('\\');
    folder = cut == std::string::npos ? std::string() : path.substr(0, cut);
    name = cut == std::string::npos ? path : path.substr(cut + 1);
}

// The program's new file: removed through its handle unless it took its target's place.
class Win32NewHeldFile : public NewHeldFile {
public:
    Win32NewHeldFile(Win32SystemServices& os, UniqueFile file, std::string folder)
        : os_(os), file_(std::move(file)), folder_(std::move(folder)) {}
    ~Win32NewHeldFile() override {
        if (!placed_) RemoveByHandle(file_.Handle());
    }
    Win32NewHeldFile(const Win32NewHeldFile&) = delete;
    Win32NewHeldFile& operator=(const Win32NewHeldFile&) = delete;

    bool Read(void* buffer, uint32_t size, uint32_t& got) override { return file_.Read(buffer, size, got); }
    bool Write(const void* buffer, uint32_t size, uint32_t& put) override { return file_.Write(buffer, size, put); }
    int64_t SeekFromStart(int64_t position) override { return file_.SeekFromStart(position); }
    int64_t SeekToEnd() override { return file_.SeekToEnd(); }
    bool SetLastWriteDosTime(uint32_t dosDateTime) override { return file_.SetLastWriteDosTime(dosDateTime); }
    bool Flush() override { return file_.Flush(); }

    bool TakePlaceOf(const std::string& target) override {
        std::wstring name;
        const auto* folder = os_.GameFolderOf(target, name);
        if (!folder) return false;
        if (!SamePath(Wide(folder->name), Wide(folder_))) {
            SetLastError(kErrorLinkRefused);
            return false;
        }
        if (!RenameIntoFolder(file_.Handle(), folder->handle, name, true)) return false;
        placed_ = true;
        if (!LiesIn(file_.Handle(), folder->path)) {
            SetLastError(kErrorLinkRefused);
            return false;
        }
        return true;
    }

private:
    Win32SystemServices& os_;
    Win32FileStream file_;
    std::string folder_;
    bool placed_ = false;
};

}  // namespace

// A folder is held by a handle that may read it (an open for attributes alone takes no part in
// sharing) and shares read and write but not delete. While it is open Windows refuses every
// open for delete access, and with it every rename, move or removal of the folder, with a
// sharing violation. A rename of a folder above it fails too: NTFS refuses to rename a folder
// while anything below it is open (access denied). The whole path is held all the same, so
// that no folder's protection rests on that rule alone; Wine, at least, does not keep it.
std::unique_ptr<FolderHold> Win32SystemServices::HoldFolders(const FoldersToHold& folders, std::string& refused) {
    auto hold = std::make_unique<Win32FolderHold>(heldFolders_);
    for (const auto* list : {&folders.above, &folders.game}) {
        for (const std::string& folder : *list) {
            UniqueFile handle(CreateFileW(Wide(folder).c_str(), FILE_LIST_DIRECTORY | FILE_READ_ATTRIBUTES | SYNCHRONIZE,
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
            } else if (!UnderHeldParent(folder, path, *hold)) {
                error = kErrorLinkRefused;
            }
            if (error != ERROR_SUCCESS) {
                refused = folder;
                handle.reset();
                hold.reset();
                SetLastError(error);
                return nullptr;
            }
            hold->Add(std::move(handle), folder, std::move(path), list == &folders.game);
        }
    }
    return hold;
}

// Only the game's own folders take files: the folders above it are held so that they cannot be
// renamed, not so that anything lands in them.
const Win32SystemServices::HeldFolder* Win32SystemServices::HeldGameFolder(const std::string& path,
                                                                          std::wstring& name) const {
    std::string folderName;
    std::string fileName;
    SplitName(path, folderName, fileName);
    const std::wstring wanted = Wide(folderName);
    for (auto it = heldFolders_.rbegin(); it != heldFolders_.rend(); ++it) {
        if (!it->game || !SamePath(Wide(it->name), wanted)) continue;
        name = Wide(fileName);
        return &*it;
    }
    return nullptr;
}

// Only the game's own folders take files: the folders above it are held so that they cannot be
// renamed, not so that anything lands in them.
const Win32SystemServices::HeldFolder* Win32SystemServices::GameFolderOf(const std::string& path, std::wstring& name) {
    const HeldFolder* folder = HeldGameFolder(path, name);
    if (folder && !IsLinkNow(folder->handle)) return folder;
    SetLastError(kErrorLinkRefused);
    return nullptr;
}

UniqueFile Win32SystemServices::OpenHeldFile(const std::string& path, DWORD access, DWORD share, DWORD disposition) {
    std::wstring name;
    const HeldFolder* folder = GameFolderOf(path, name);
    if (!folder) return UniqueFile();
    UniqueFile file = OpenInFolder(folder->handle, name, access | FILE_READ_ATTRIBUTES, share, disposition);
    if (!file) {
        // As CreateFile says it, so that the caller tells a name taken from other failures.
        if (GetLastError() == ERROR_ALREADY_EXISTS) SetLastError(ERROR_FILE_EXISTS);
        return file;
    }
    BY_HANDLE_FILE_INFORMATION info;
    DWORD error = ERROR_SUCCESS;
    if (!GetFileInformationByHandle(file.get(), &info)) {
        error = GetLastError();
    } else if ((info.dwFileAttributes & (FILE_ATTRIBUTE_REPARSE_POINT | FILE_ATTRIBUTE_DIRECTORY)) != 0 ||
               !LiesIn(file.get(), folder->path)) {
        error = kErrorLinkRefused;
    }
    if (error == ERROR_SUCCESS) return file;
    if (disposition == FILE_CREATE) RemoveByHandle(file.get());  // ours, made through a link: it goes again
    file.reset();
    SetLastError(error);
    return file;
}

std::unique_ptr<NewHeldFile> Win32SystemServices::CreateHeldFile(const std::string& path) {
    UniqueFile file = OpenHeldFile(path, GENERIC_READ | GENERIC_WRITE | DELETE, 0, FILE_CREATE);
    if (!file) return nullptr;
    return std::make_unique<Win32NewHeldFile>(*this, std::move(file), path.substr(0, path.find_last_of('\\')));
}

// Attributes alone take no part in sharing: a game file that the game holds open is cleared
// as well, and the change itself then reports it in use. A file with other names is another
// file too: its attributes are not ours to change.
bool Win32SystemServices::ClearHeldFileAttributes(const std::string& path) {
    UniqueFile file(OpenHeldFile(path, FILE_WRITE_ATTRIBUTES, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                 FILE_OPEN));
    if (!file) return false;
    if (OtherNames(file.get())) {
        SetLastError(kErrorLinkRefused);
        return false;
    }
    return SetNormalAttributes(file.get());
}

bool Win32SystemServices::StampHeldFile(const std::string& path, uint32_t dosDateTime) {
    UniqueFile file(OpenHeldFile(path, FILE_READ_ATTRIBUTES | FILE_WRITE_ATTRIBUTES,
                                 FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, FILE_OPEN));
    if (!file) return false;
    if (OtherNames(file.get())) {
        SetLastError(kErrorLinkRefused);
        return false;
    }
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
                                 FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, FILE_OPEN));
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
    return RemoveByHandle(file.get());
}

// Within a held game folder, by its handle as every other operation there; elsewhere (before
// anything is held) by path, which opens nothing but the link itself.
uint32_t Win32SystemServices::ProbeExclusive(const std::string& path) {
    std::wstring name;
    if (HeldGameFolder(path, name)) {
        const HeldFolder* folder = GameFolderOf(path, name);
        if (!folder) return kErrorLinkRefused;
        const UniqueFile file = OpenInFolder(folder->handle, name, GENERIC_WRITE, 0, FILE_OPEN);
        return file ? ERROR_SUCCESS : GetLastError();
    }
    const UniqueFile file(CreateFileA(path.c_str(), GENERIC_WRITE, 0, nullptr, OPEN_EXISTING,
                                      FILE_ATTRIBUTE_NORMAL | FILE_FLAG_OPEN_REPARSE_POINT, nullptr));
    return file ? ERROR_SUCCESS : GetLastError();
}

}  // namespace mendlet
