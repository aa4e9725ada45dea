#pragma once
// Junctions for the Win32 tests: an existing folder made a mount point to another folder, as
// another user may make one. Wine 8 does not implement it (error 50); tests skip there.

#include <windows.h>
#include <winioctl.h>

#include <cstring>
#include <string>
#include <vector>

#include "platform/unique_handle_win.h"

namespace mendlet::test {

// Makes the existing folder link a junction to target: the handle asks only to write
// attributes, which takes no part in sharing, so a folder that others hold open is no obstacle.
// ERROR_SUCCESS, or the system's error code (ERROR_DIR_NOT_EMPTY for a folder with anything in it).
inline DWORD SetMountPoint(const std::wstring& link, const std::wstring& target) {
    const UniqueFile folder(CreateFileW(link.c_str(), FILE_WRITE_ATTRIBUTES,
                                        FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING,
                                        FILE_FLAG_BACKUP_SEMANTICS | FILE_FLAG_OPEN_REPARSE_POINT, nullptr));
    if (!folder) return GetLastError();
    const std::wstring substitute = L"\\??\\" + target;
    // The mount-point form of REPARSE_DATA_BUFFER: both names, each ending in a zero.
    struct Header {
        DWORD tag;
        WORD dataLength;
        WORD reserved;
        WORD substituteOffset;
        WORD substituteLength;
        WORD printOffset;
        WORD printLength;
    };
    std::vector<BYTE> buffer(sizeof(Header) + (substitute.size() + 1 + target.size() + 1) * sizeof(wchar_t));
    Header header = {};
    header.tag = IO_REPARSE_TAG_MOUNT_POINT;
    header.dataLength = static_cast<WORD>(buffer.size() - 8);  // after tag, length and reserved
    header.substituteLength = static_cast<WORD>(substitute.size() * sizeof(wchar_t));
    header.printOffset = static_cast<WORD>(header.substituteLength + sizeof(wchar_t));
    header.printLength = static_cast<WORD>(target.size() * sizeof(wchar_t));
    std::memcpy(buffer.data(), &header, sizeof header);
    std::memcpy(buffer.data() + sizeof header, substitute.c_str(), (substitute.size() + 1) * sizeof(wchar_t));
    std::memcpy(buffer.data() + sizeof header + header.printOffset, target.c_str(), (target.size() + 1) * sizeof(wchar_t));
    DWORD returned = 0;
    if (!DeviceIoControl(folder.get(), FSCTL_SET_REPARSE_POINT, buffer.data(), static_cast<DWORD>(buffer.size()),
                         nullptr, 0, &returned, nullptr))
        return GetLastError();
    const DWORD attributes = GetFileAttributesW(link.c_str());
    return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0
               ? ERROR_SUCCESS
               : ERROR_NOT_SUPPORTED;
}

// A junction at link, a new empty folder, to target; false, with the error set and nothing
// left at link, where the system makes none.
inline bool MakeJunction(const std::wstring& link, const std::wstring& target) {
    if (!CreateDirectoryW(link.c_str(), nullptr)) return false;
    const DWORD error = SetMountPoint(link, target);
    if (error == ERROR_SUCCESS) return true;
    RemoveDirectoryW(link.c_str());
    SetLastError(error);
    return false;
}

}  // namespace mendlet::test
