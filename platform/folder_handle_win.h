#pragma once
// Files named inside a folder's open handle. A path is looked up again at every call, through
// whatever links others have made along it since; a name taken relative to a held folder's
// handle lands in that very folder. Privileged code that changes files in a folder others can
// write acts only through these.

#include <windows.h>

#include <string>

#include "platform/unique_handle_win.h"

namespace mendlet {

// The path the system resolved for an open handle, links and all, in the form \\?\C:\Games\TQ.
// Empty when the system cannot tell.
std::wstring FinalPath(HANDLE handle);

// Whether two paths name the same place, compared as the file system compares names.
bool SamePath(const std::wstring& a, const std::wstring& b);

// Opens the file name, a bare name, in folder: never a folder, and a link itself rather than
// what it points to. disposition is NtCreateFile's (FILE_OPEN, FILE_CREATE). Empty, with the
// system's error code set, when it cannot be opened.
UniqueFile OpenInFolder(HANDLE folder, const std::wstring& name, ACCESS_MASK access, ULONG share, ULONG disposition);

// Opens the folder name, a bare name, in folder, for listing and removing, without following a
// link; shares all but deletion.
UniqueFile OpenFolderInFolder(HANDLE folder, const std::wstring& name, ACCESS_MASK access);

// Gives an open file (opened with DELETE) the bare name name in folder, replacing what is there
// when replace: a link at that name is replaced itself, never followed. The system's call, not
// SetFileInformationByHandle: that one takes the name for a path of the current folder on some
// systems (Wine).
bool RenameIntoFolder(HANDLE file, HANDLE folder, const std::wstring& name, bool replace);

// Removes an open file or empty folder (opened with DELETE) through its handle.
bool RemoveByHandle(HANDLE file);

}  // namespace mendlet
