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
    std::unique_ptr<FolderHold> HoldFolders(const std::vector<std::string>& folders, std::string& refused) override;
    std::unique_ptr<FileStream> CreateHeldFile(const std::string& path) override;
    bool ClearHeldFileAttributes(const std::string& path) override;
    bool StampHeldFile(const std::string& path, uint32_t dosDateTime) override;
    bool RemoveHeldFile(const std::string& path) override;
    uint32_t ProbeExclusive(const std::string& path) override;
    std::vector<std::string> FileHolders(const std::string& path) override;
    bool RemoveFile(const std::string& path) override;
    bool ReplaceFile(const std::string& from, const std::string& to) override;
    uint32_t TickCount() override;
    void Pause(uint32_t milliseconds) override;
    uint64_t RandomBits() override;
    bool FlushVolume(const std::string& path) override;
    std::u16string WideName(const std::string& name) override;
    uint32_t LastError() override;
    std::string ErrorText(uint32_t code) override;

private:
    // Opens a file in a held folder without following a link; empty, with the error set, when it
    // cannot be opened, is a link, or lies elsewhere.
    UniqueFile OpenHeldFile(const std::string& path, DWORD access, DWORD share, DWORD disposition);
    bool InHeldFolder(HANDLE file) const;

    // The held folders' paths as the system resolved them, one entry per folder of each hold.
    std::vector<std::wstring> heldFolders_;
};

}  // namespace mendlet
