#pragma once
// System DLLs that not every Windows has, loaded from the system folder only, never from the
// update medium the program starts in.

#include <windows.h>

namespace mendlet {

// The module, or null when the system has none of that name.
HMODULE LoadSystemLibrary(const char* name);

// A function of a loaded module, as the type the caller gives; null when it is missing.
template <class Function>
Function SystemFunction(HMODULE module, const char* name) {
    if (!module) return nullptr;
    return reinterpret_cast<Function>(reinterpret_cast<void (*)()>(GetProcAddress(module, name)));
}

}  // namespace mendlet
