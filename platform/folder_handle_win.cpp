/*
 * Works on files through open folder handles instead of full paths, so a folder renamed or swapped
 * along the path cannot redirect a step. A caller descends one folder at a time with
 * OpenFolderInFolder, then opens or renames files relative to the handle reached. Failed opens,
 * renames and removals leave a Win32 error code in GetLastError.
 */
#include "platform/folder_handle_win.h"

#include <winternl.h>

#include <cstddef>
#include <cstring>
#include <vector>

namespace mendlet {
namespace {

UniqueFile OpenRelative(HANDLE folder, const std::wstring& name, ACCESS_MASK access, ULONG share, ULONG disposition,
                        ULONG options) {
    // A bare name only: a separator would walk into another folder, and its links with it.
    if (name.empty() || name.find(L'\\') != std::wstring::npos || name.size() > 0x7FFF / sizeof(wchar_t)) {
        SetLastError(ERROR_INVALID_NAME);
        return UniqueFile();
    }
    UNICODE_STRING text;
    text.Buffer = const_cast<PWSTR>(name.c_str());
    // Counted in bytes, not characters; the size limit above, 16383 characters or 32766 bytes,
    // keeps it within a USHORT.
    text.Length = static_cast<USHORT>(name.size() * sizeof(wchar_t));
    text.MaximumLength = text.Length;
    OBJECT_ATTRIBUTES attributes;
    InitializeObjectAttributes(&attributes, &text, OBJ_CASE_INSENSITIVE, folder, nullptr);
    IO_STATUS_BLOCK io{};
    HANDLE file = INVALID_HANDLE_VALUE;
    // A link is opened itself, not followed to its target. SYNCHRONIZE is added because
    // synchronous I/O on the handle requires it.
    const NTSTATUS status =
        NtCreateFile(&file, access | SYNCHRONIZE, &attributes, &io, nullptr, FILE_ATTRIBUTE_NORMAL, share, disposition,
                     options | FILE_OPEN_REPARSE_POINT | FILE_SYNCHRONOUS_IO_NONALERT, nullptr, 0);
    if (status < 0) {
        SetLastError(RtlNtStatusToDosError(status));
        return UniqueFile();
    }
    return UniqueFile(file);
}

}  // namespace

std::wstring FinalPath(HANDLE handle) {
    std::vector<wchar_t> buffer(MAX_PATH);
    // When the buffer is too small, the call returns the size it needs, and the second attempt
    // uses that. Empty if that fails as well.
    for (int attempt = 0; attempt < 2; ++attempt) {
        const DWORD length = GetFinalPathNameByHandleW(handle, buffer.data(), static_cast<DWORD>(buffer.size()),
                                                       FILE_NAME_NORMALIZED | VOLUME_NAME_DOS);
        if (length == 0) return std::wstring();
        if (length < buffer.size()) return std::wstring(buffer.data(), length);
        buffer.resize(length + 1);
    }
    return std::wstring();
}

// Compares text only, ignoring case: a short name and its long form differ, so both sides should
// come from FinalPath.
bool SamePath(const std::wstring& a, const std::wstring& b) {
    return CompareStringOrdinal(a.c_str(), static_cast<int>(a.size()), b.c_str(), static_cast<int>(b.size()), TRUE) ==
           CSTR_EQUAL;
}

// Takes the native dispositions, such as FILE_OPEN, not those of CreateFile: OPEN_EXISTING has the
// value of FILE_OPEN_IF, which creates a missing file. Fails when the name is a folder.
UniqueFile OpenInFolder(HANDLE folder, const std::wstring& name, ACCESS_MASK access, ULONG share, ULONG disposition) {
    return OpenRelative(folder, name, access, share, disposition, FILE_NON_DIRECTORY_FILE);
}

UniqueFile OpenFolderInFolder(HANDLE folder, const std::wstring& name, ACCESS_MASK access) {
    return OpenRelative(folder, name, access, FILE_SHARE_READ | FILE_SHARE_WRITE, FILE_OPEN,
                        FILE_DIRECTORY_FILE | FILE_OPEN_FOR_BACKUP_INTENT);
}

// The file's handle must have been opened with DELETE access, and folder must be on the same
// volume. Without replace, an existing name makes it fail.
bool RenameIntoFolder(HANDLE file, HANDLE folder, const std::wstring& name, bool replace) {
    if (name.empty() || name.find(L'\\') != std::wstring::npos) {
        SetLastError(ERROR_INVALID_NAME);
        return false;
    }
    const size_t nameBytes = name.size() * sizeof(wchar_t);
    std::vector<std::byte> buffer(offsetof(FILE_RENAME_INFORMATION, FileName) + nameBytes + sizeof(wchar_t));
    auto* rename = reinterpret_cast<FILE_RENAME_INFORMATION*>(buffer.data());
    rename->ReplaceIfExists = replace ? TRUE : FALSE;
    rename->RootDirectory = folder;
    rename->FileNameLength = static_cast<ULONG>(nameBytes);
    std::memcpy(rename->FileName, name.c_str(), nameBytes);
    IO_STATUS_BLOCK io{};
    const NTSTATUS status =
        NtSetInformationFile(file, &io, rename, static_cast<ULONG>(buffer.size()), FileRenameInformation);
    if (status < 0) {
        SetLastError(RtlNtStatusToDosError(status));
        return false;
    }
    return true;
}

// Also needs DELETE access. The file is only marked here; it goes when its last handle is closed.
bool RemoveByHandle(HANDLE file) {
    FILE_DISPOSITION_INFO remove = {TRUE};
    return SetFileInformationByHandle(file, FileDispositionInfo, &remove, sizeof remove) != FALSE;
}

}  // namespace mendlet
