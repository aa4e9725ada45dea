// Win32SystemServices: drives and volumes.

#include "platform/system_services_win.h"

#include <string>

#include "platform/unique_handle_win.h"

namespace mendlet {

// Passes the system's answer through: 0 on failure, the length without the final null on success,
// or the size needed when the buffer is too small.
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
    // Drives count from 1 for A, so 3 asks about "C:\"; -1 stands for a number out of range or a
    // drive that gives no answer.
    if (driveNumber < 1 || driveNumber > 26) return -1;
    const char root[] = {static_cast<char>('A' + driveNumber - 1), ':', '\\', '\0'};
    ULARGE_INTEGER available;
    ULARGE_INTEGER total;
    if (GetDiskFreeSpaceExA(root, &available, &total, nullptr)) return static_cast<int64_t>(available.QuadPart);
    DWORD sectorsPerCluster = 0;
    DWORD bytesPerSector = 0;
    DWORD freeClusters = 0;
    DWORD clusters = 0;
    // Second way, when the first call fails: free space counted in clusters.
    if (!GetDiskFreeSpaceA(root, &sectorsPerCluster, &bytesPerSector, &freeClusters, &clusters)) return -1;
    // The cast comes first so that the product is made in 64 bits: 8 sectors of 512 bytes times
    // 2,000,000 clusters is 8,192,000,000, too much for 32.
    return static_cast<int64_t>(sectorsPerCluster) * bytesPerSector * freeClusters;
}

// Finds the volume that holds path, opens it as a device and flushes it whole. False when any of
// these steps fails.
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
    // Flushing needs write access, and opening a volume for it normally takes administrator
    // rights. Both share flags are needed because other programs have files open on the volume.
    UniqueFile volumeHandle(CreateFileA(device.c_str(), GENERIC_READ | GENERIC_WRITE,
                                        FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING, 0, nullptr));
    if (!volumeHandle) return false;
    const bool flushed = FlushFileBuffers(volumeHandle.get()) != FALSE;
    const DWORD error = GetLastError();
    volumeHandle.reset();  // the close must not take the flush's error code
    SetLastError(error);
    return flushed;
}

}  // namespace mendlet
