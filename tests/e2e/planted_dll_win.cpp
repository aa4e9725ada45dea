// A DLL that an attacker plants beside mendlet.exe under the name of a system DLL (msimg32.dll,
// bcrypt.dll, rstrtmgr.dll). It exports nothing; when a process loads it, it leaves a file
// "<its own path>.loaded", which the scenario's checks look for.

#include <windows.h>

#include "platform/unique_handle_win.h"

BOOL WINAPI DllMain(HINSTANCE instance, DWORD reason, LPVOID) {
    if (reason == DLL_PROCESS_ATTACH) {
        wchar_t path[MAX_PATH + 8];
        const DWORD length = GetModuleFileNameW(instance, path, MAX_PATH);
        if (length > 0 && length < MAX_PATH) {
            lstrcatW(path, L".loaded");
            const mendlet::UniqueFile mark(
                CreateFileW(path, GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr));
        }
    }
    return TRUE;
}
