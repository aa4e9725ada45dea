#pragma once
// The system services on the real Win32 API.

#include <windows.h>

#include <string>
#include <vector>

#include "platform/system_services.h"
#include "platform/unique_handle_win.h"

namespace mendlet {

class Win32SystemServices : public SystemServices {
public:
    std::unique_ptr<RegistryKey> OpenMachineKey(const std::string& path, RegAccess access, long& status) override;
    uint32_t LogicalDriveStrings(uint32_t bufferLength, char* buffer) override;
    DriveType DriveTypeOf(const std::string& root) override;
    int64_t FreeDiskBytes(int driveNumber) override;
    uint32_t AttributesOf(const std::string& path) override;
    bool SetAttributes(const std::string& path, uint32_t attributes) override;
    bool MakeDirectory(const std::string& path) override;
    bool FileExists(const std::string& path) override;
    bool ListDirectory(const std::string& pattern, std::vector<DirEntry>& entries) override;
    std::unique_ptr<FileStream> OpenRead(const std::string& path, ShareMode share) override;
    std::unique_ptr<FileStream> CreateAlways(const std::string& path) override;
    std::unique_ptr<FolderHold> HoldFolders(const FoldersToHold& folders, std::string& refused) override;
    std::unique_ptr<NewHeldFile> CreateHeldFile(const std::string& path) override;
    bool ClearHeldFileAttributes(const std::string& path) override;
    bool StampHeldFile(const std::string& path, uint32_t dosDateTime) override;
    bool RemoveHeldFile(const std::string& path) override;
    uint32_t ProbeExclusive(const std::string& path) override;
    std::vector<std::string> FileHolders(const std::string& path) override;
    bool RemoveFile(const std::string& path) override;
    uint32_t TickCount() override;
    void Pause(uint32_t milliseconds) override;
    uint64_t RandomBits() override;
    bool FlushVolume(const std::string& path) override;
    std::u16string WideName(const std::string& name) override;
    uint32_t LastError() override;
    std::string ErrorText(uint32_t code) override;

    // A folder of a hold now alive: the name it was held by, its handle (owned by the hold) and
    // its path as the system resolved it then.
    struct HeldFolder {
        std::string name;
        HANDLE handle;
        std::wstring path;
        bool game;
    };
    // The held game folder that path lies directly in, with the file's bare name; null, with the
    // error set, when there is none or it has become a link since it was held.
    const HeldFolder* GameFolderOf(const std::string& path, std::wstring& name);
    // The same, held or not since made a link; null, setting no error, when none is held.
    const HeldFolder* HeldGameFolder(const std::string& path, std::wstring& name) const;

private:
    // Opens a file in a held game folder, relative to its handle, without following a link; empty,
    // with the error set, when it cannot be opened, is a link or a folder, or lies elsewhere.
    UniqueFile OpenHeldFile(const std::string& path, DWORD access, DWORD share, DWORD disposition);

    std::vector<HeldFolder> heldFolders_;
};

}  // namespace mendlet
