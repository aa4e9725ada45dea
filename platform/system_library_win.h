#pragma once
// DLLs outside the system's KnownDLLs are loaded from System32 only, never from the folder
// the program starts in: an unpacked download, or a medium others can write to. The program
// imports only KnownDLLs (and comctl32, which its manifest binds to the system's side-by-side
// copy); everything else comes through here.

#include <windows.h>

namespace mendlet {

// The module, or null when the system has none of that name.
HMODULE LoadSystemLibrary(const char* name);

// The first step of the program: every later load searches System32 only, and the system
// DLLs the program uses that are no KnownDLLs are loaded from there at once.
void RestrictDllSearchToSystem();

// A function of a loaded module, as the type the caller gives; null when it is missing.
template <class Function>
Function SystemFunction(HMODULE module, const char* name) {
    if (!module) return nullptr;
    return reinterpret_cast<Function>(reinterpret_cast<void (*)()>(GetProcAddress(module, name)));
}

}  // namespace mendlet
