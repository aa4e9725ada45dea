#include "platform/system_services_win.h"

#include <bcrypt.h>
#include <restartmanager.h>

#include <memory>
#include <string>
#include <vector>

#include "platform/system_library_win.h"
#include "platform/unique_handle_win.h"

namespace mendlet {

namespace {

class Win32RegistryKey : public RegistryKey {
public:
    explicit Win32RegistryKey(HKEY key) : key_(key) {}

    long QueryValue(const std::string& name, uint32_t& type, uint8_t* data, uint32_t& size) override {
        DWORD valueType = 0;
        DWORD dataSize = size;
        LONG status = RegQueryValueExA(key_.get(), name.c_str(), nullptr, &valueType, data, &dataSize);
        type = valueType;
        size = dataSize;
        return status;
    }

    long SetValue(const std::string& name, uint32_t type, const uint8_t* data, uint32_t size) override {
        return RegSetValueExA(key_.get(), name.c_str(), 0, type, data, size);
    }

    long Flush() override { return RegFlushKey(key_.get()); }

private:
    UniqueHkey key_;
};

class Win32FileStream : public FileStream {
public:
    explicit Win32FileStream(UniqueFile file) : file_(std::move(file)) {}

    bool Read(void* buffer, uint32_t size, uint32_t& got) override {
        DWORD done = 0;
        BOOL ok = ReadFile(file_.get(), buffer, size, &done, nullptr);
        got = done;
        return ok != FALSE;
    }

    // A full disk under Wine can take part of a write and still report success.
    bool Write(const void* buffer, uint32_t size, uint32_t& put) override {
        DWORD done = 0;
        BOOL ok = WriteFile(file_.get(), buffer, size, &done, nullptr);
        put = done;
        return ok != FALSE;
    }

    int64_t SeekFromStart(int64_t position) override { return Seek(position, FILE_BEGIN); }
    int64_t SeekToEnd() override { return Seek(0, FILE_END); }

    bool SetLastWriteDosTime(uint32_t dosDateTime) override {
        FILETIME local;
        FILETIME utc;
        if (!DosDateTimeToFileTime(HIWORD(dosDateTime), LOWORD(dosDateTime), &local)) return false;
        if (!LocalFileTimeToFileTime(&local, &utc)) return false;
        return SetFileTime(file_.get(), nullptr, nullptr, &utc) != FALSE;
    }

    bool Flush() override { return FlushFileBuffers(file_.get()) != FALSE; }

private:
    int64_t Seek(int64_t distance, DWORD method) {
        LARGE_INTEGER move;
        LARGE_INTEGER now;
        move.QuadPart = distance;
        if (!SetFilePointerEx(file_.get(), move, &now, method)) return -1;
        return now.QuadPart;
    }

    UniqueFile file_;
};

std::unique_ptr<FileStream> OpenFile(const std::string& path, DWORD access, DWORD share, DWORD disposition) {
    UniqueFile file(CreateFileA(path.c_str(), access, share, nullptr, disposition, FILE_ATTRIBUTE_NORMAL, nullptr));
    if (!file) return nullptr;
    return std::make_unique<Win32FileStream>(std::move(file));
}

std::wstring Wide(const std::string& text) {
    const int size = MultiByteToWideChar(CP_ACP, 0, text.c_str(), -1, nullptr, 0);
    if (size <= 0) return std::wstring();
    std::wstring wide(static_cast<size_t>(size), L'\0');
    MultiByteToWideChar(CP_ACP, 0, text.c_str(), -1, wide.data(), size);
    wide.resize(static_cast<size_t>(size - 1));
    return wide;
}

std::string Narrow(const wchar_t* text) {
    const int size = WideCharToMultiByte(CP_ACP, 0, text, -1, nullptr, 0, nullptr, nullptr);
    if (size <= 0) return std::string();
    std::string narrow(static_cast<size_t>(size), '\0');
    WideCharToMultiByte(CP_ACP, 0, text, -1, narrow.data(), size, nullptr, nullptr);
    narrow.resize(static_cast<size_t>(size - 1));
    return narrow;
}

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

    std::vector<std::string> Holders(const std::string& path) const {
        std::vector<std::string> names;
        if (!start_ || !register_ || !list_ || !end_) return names;
        DWORD session = 0;
        WCHAR key[CCH_RM_SESSION_KEY + 1] = {};
        if (start_(&session, 0, key) != ERROR_SUCCESS) return names;
        std::wstring file = Wide(path);
        LPCWSTR files[] = {file.c_str()};
        UINT needed = 0;
        UINT count = 0;
        DWORD reasons = 0;
        if (register_(session, 1, files, 0, nullptr, 0, nullptr) == ERROR_SUCCESS &&
            list_(session, &needed, &count, nullptr, &reasons) == ERROR_MORE_DATA && needed > 0) {
            std::vector<RM_PROCESS_INFO> processes(needed);
            count = needed;
            if (list_(session, &needed, &count, processes.data(), &reasons) == ERROR_SUCCESS) {
                for (UINT i = 0; i < count; ++i) names.push_back(Narrow(processes[i].strAppName));
            }
        }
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

// The game's installer is a 32-bit program: its record lives in the 32-bit view on every build.
std::unique_ptr<RegistryKey> Win32SystemServices::OpenMachineKey(const std::string& path, RegAccess access,
                                                                 long& status) {
    REGSAM rights = (access == RegAccess::Read ? KEY_READ : KEY_SET_VALUE) | KEY_WOW64_32KEY;
    HKEY key = nullptr;
    status = RegOpenKeyExA(HKEY_LOCAL_MACHINE, path.c_str(), 0, rights, &key);
    if (status != ERROR_SUCCESS) return nullptr;
    return std::make_unique<Win32RegistryKey>(key);
}

uint32_t Win32SystemServices::LogicalDriveStrings(uint32_t bufferLength, char* buffer) {
    return GetLogicalDriveStringsA(bufferLength, buffer);
}

DriveType Win32SystemServices::DriveTypeOf(const std::string& root) {
    switch (GetDriveTypeA(root.c_str())) {
        case DRIVE_NO_ROOT_DIR: return DriveType::NoRootDir;
        case DRIVE_REMOVABLE: return DriveType::Removable;
        case DRIVE_FIXED: return DriveType::Fixed;
        case DRIVE_REMOTE: return DriveType::Remote;
        case DRIVE_CDROM: return DriveType::CdRom;
        case DRIVE_RAMDISK: return DriveType::RamDisk;
        default: return DriveType::Unknown;
    }
}

// Free bytes available to this user (quotas included), as the writes will meet them.
int64_t Win32SystemServices::FreeDiskBytes(int driveNumber) {
    if (driveNumber < 1 || driveNumber > 26) return -1;
    const char root[] = {static_cast<char>('A' + driveNumber - 1), ':', '\\', '\0'};
    ULARGE_INTEGER available;
    ULARGE_INTEGER total;
    if (GetDiskFreeSpaceExA(root, &available, &total, nullptr)) return static_cast<int64_t>(available.QuadPart);
    DWORD sectorsPerCluster = 0;
    DWORD bytesPerSector = 0;
    DWORD freeClusters = 0;
    DWORD clusters = 0;
    if (!GetDiskFreeSpaceA(root, &sectorsPerCluster, &bytesPerSector, &freeClusters, &clusters)) return -1;
    return static_cast<int64_t>(sectorsPerCluster) * bytesPerSector * freeClusters;
}

uint32_t Win32SystemServices::AttributesOf(const std::string& path) { return GetFileAttributesA(path.c_str()); }

bool Win32SystemServices::SetAttributes(const std::string& path, uint32_t attributes) {
    return SetFileAttributesA(path.c_str(), attributes) != FALSE;
}

bool Win32SystemServices::MakeDirectory(const std::string& path) {
    return CreateDirectoryA(path.c_str(), nullptr) != FALSE;
}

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
        if (name == "." || name == "..") continue;
        entries.push_back({std::move(name), found.dwFileAttributes});
    } while (FindNextFileA(find.get(), &found));
    return !entries.empty();
}

std::unique_ptr<FileStream> Win32SystemServices::OpenRead(const std::string& path, ShareMode share) {
    return OpenFile(path, GENERIC_READ, share == ShareMode::Read ? FILE_SHARE_READ : 0, OPEN_EXISTING);
}

std::unique_ptr<FileStream> Win32SystemServices::CreateAlways(const std::string& path) {
    return OpenFile(path, GENERIC_READ | GENERIC_WRITE, 0, CREATE_ALWAYS);
}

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

uint32_t Win32SystemServices::ProbeExclusive(const std::string& path) {
    const UniqueFile file(CreateFileA(path.c_str(), GENERIC_WRITE, 0, nullptr, OPEN_EXISTING,
                                      FILE_ATTRIBUTE_NORMAL | FILE_FLAG_OPEN_REPARSE_POINT, nullptr));
    return file ? ERROR_SUCCESS : GetLastError();
}

std::vector<std::string> Win32SystemServices::FileHolders(const std::string& path) {
    static const RestartManager manager;
    return manager.Holders(path);
}

bool Win32SystemServices::RemoveFile(const std::string& path) { return DeleteFileA(path.c_str()) != FALSE; }

bool Win32SystemServices::ReplaceFile(const std::string& from, const std::string& to) {
    return MoveFileExA(from.c_str(), to.c_str(), MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH) != FALSE;
}

bool Win32SystemServices::FlushVolume(const std::string& path) {
    char mountPoint[MAX_PATH + 1] = {};
    if (!GetVolumePathNameA(path.c_str(), mountPoint, sizeof mountPoint)) return false;
    // "\\?\Volume{...}" for any mount point, "\\.\D:" where the system gives no volume name.
    char volume[MAX_PATH + 1] = {};
    std::string device;
    if (GetVolumeNameForVolumeMountPointA(mountPoint, volume, sizeof volume)) {
        device = volume;
    } else if (mountPoint[0] != '\0' && mountPoint[1] == ':') {
        device = std::string("\\\\.\\") + mountPoint[0] + ':';
    } else {
        return false;
    }
    if (!device.empty() && device.back() == '\\') device.pop_back();  // the volume, not its root folder
    UniqueFile volumeHandle(CreateFileA(device.c_str(), GENERIC_READ | GENERIC_WRITE,
                                        FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING, 0, nullptr));
    if (!volumeHandle) return false;
    const bool flushed = FlushFileBuffers(volumeHandle.get()) != FALSE;
    const DWORD error = GetLastError();
    volumeHandle.reset();  // the close must not take the flush's error code
    SetLastError(error);
    return flushed;
}

uint32_t Win32SystemServices::TickCount() { return GetTickCount(); }

void Win32SystemServices::Pause(uint32_t milliseconds) { Sleep(milliseconds); }

uint64_t Win32SystemServices::RandomBits() {
    uint64_t bits = 0;
    // bcrypt is no KnownDLL: loaded from System32, never imported.
    static const auto genRandom =
        SystemFunction<decltype(&BCryptGenRandom)>(LoadSystemLibrary("bcrypt.dll"), "BCryptGenRandom");
    if (!genRandom ||
        genRandom(nullptr, reinterpret_cast<PUCHAR>(&bits), sizeof bits, BCRYPT_USE_SYSTEM_PREFERRED_RNG) < 0) {
        // Still unlikely to be guessed, and the file is created only where nothing exists.
        LARGE_INTEGER counter;
        QueryPerformanceCounter(&counter);
        bits = static_cast<uint64_t>(counter.QuadPart) ^ (uint64_t{GetCurrentProcessId()} << 32) ^ GetTickCount();
    }
    return bits;
}

std::u16string Win32SystemServices::WideName(const std::string& name) {
    // No flags: invalid bytes are converted as the system converts them, not refused.
    const int size = MultiByteToWideChar(CP_ACP, 0, name.data(), static_cast<int>(name.size()), nullptr, 0);
    if (size <= 0) return std::u16string();
    std::wstring wide(static_cast<size_t>(size), L'\0');
    MultiByteToWideChar(CP_ACP, 0, name.data(), static_cast<int>(name.size()), wide.data(), size);
    return std::u16string(wide.begin(), wide.end());
}

uint32_t Win32SystemServices::LastError() { return GetLastError(); }

std::string Win32SystemServices::ErrorText(uint32_t code) {
    char* buffer = nullptr;
    const DWORD length = FormatMessageA(
        FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr, code, 0,
        reinterpret_cast<LPSTR>(&buffer), 0, nullptr);
    const UniqueLocal owned(buffer);
    std::string text = length > 0 && buffer ? std::string(buffer, length) : std::string();
    while (!text.empty() && (text.back() == '\n' || text.back() == '\r' || text.back() == ' ')) text.pop_back();
    return text;
}

}  // namespace mendlet
