#include "platform/system_library_win.h"

#include <initializer_list>

namespace mendlet {

HMODULE LoadSystemLibrary(const char* name) {
    wchar_t wide[MAX_PATH];
    if (MultiByteToWideChar(CP_ACP, 0, name, -1, wide, MAX_PATH) <= 0) return nullptr;
    // The search flag keeps the module and its own imports in System32.
    HMODULE module = LoadLibraryExW(wide, nullptr, LOAD_LIBRARY_SEARCH_SYSTEM32);
    if (module || GetLastError() != ERROR_INVALID_PARAMETER) return module;
    // Windows 7 without the update that brought the flag: the full path at least keeps the
    // module itself out of the program's folder.
    wchar_t path[MAX_PATH];
    const UINT length = GetSystemDirectoryW(path, MAX_PATH);
    if (length == 0 || length + 1 + lstrlenW(wide) >= MAX_PATH) return nullptr;
    lstrcatW(path, L"\\");
    lstrcatW(path, wide);
    return LoadLibraryExW(path, nullptr, LOAD_WITH_ALTERED_SEARCH_PATH);
}

void RestrictDllSearchToSystem() {
    // SetDefaultDllDirectories is looked up: Windows 7 has it only with that same update.
    using SetDefaultDllDirectoriesFn = BOOL(WINAPI*)(DWORD);
    HMODULE kernel = GetModuleHandleW(L"kernel32.dll");
    auto restrict = SystemFunction<SetDefaultDllDirectoriesFn>(kernel, "SetDefaultDllDirectories");
    if (restrict) restrict(LOAD_LIBRARY_SEARCH_SYSTEM32);
    // Without it: at least the current folder, often the medium, leaves the search.
    SetDllDirectoryW(L"");
    // Loaded now, from System32, and kept: a later load by bare name, a system DLL's own
    // delayed import included, finds the module already in memory instead of searching.
    for (const char* name : {"msimg32.dll", "bcrypt.dll", "rstrtmgr.dll", "uxtheme.dll", "riched20.dll"})
        LoadSystemLibrary(name);
}

}  // namespace mendlet
