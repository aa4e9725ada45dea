// Win32SystemServices: what the other parts leave, the system's random bits, names as it reads
// them and its errors. Files and folders are in files_win.cpp, held folders in
// held_folders_win.cpp, the registry in registry_win.cpp, drives in drives_win.cpp and time in
// time_win.cpp.

#include "platform/system_services_win.h"

#include <bcrypt.h>

#include <string>

#include "platform/system_library_win.h"
#include "platform/unique_handle_win.h"

namespace mendlet {

uint64_t Win32SystemServices::RandomBits() {
    uint64_t bits = 0;
    // bcrypt is no KnownDLL: loaded from System32, never imported.
    static const auto genRandom =
        SystemFunction<decltype(&BCryptGenRandom)>(LoadSystemLibrary("bcrypt.dll"), "BCryptGenRandom");
    if (!genRandom ||
        genRandom(nullptr, reinterpret_cast<PUCHAR>(&bits), sizeof bits, BCRYPT_USE_SYSTEM_PREFERRED_RNG) < 0) {
        // Still unlikely to be guessed, and the file is created only where nothing exists.
        LARGE_INTEGER counter;
        QueryPerformanceCounter(&counter);
        bits = static_cast<uint64_t>(counter.QuadPart) ^ (uint64_t{GetCurrentProcessId()} << 32) ^ GetTickCount();
    }
    return bits;
}

std::u16string Win32SystemServices::WideName(const std::string& name) {
    // No flags: invalid bytes are converted as the system converts them, not refused.
    const int size = MultiByteToWideChar(CP_ACP, 0, name.data(), static_cast<int>(name.size()), nullptr, 0);
    if (size <= 0) return std::u16string();
    std::wstring wide(static_cast<size_t>(size), L'\0');
    MultiByteToWideChar(CP_ACP, 0, name.data(), static_cast<int>(name.size()), wide.data(), size);
    return std::u16string(wide.begin(), wide.end());
}

uint32_t Win32SystemServices::LastError() { return GetLastError(); }

std::string Win32SystemServices::ErrorText(uint32_t code) {
    char* buffer = nullptr;
    const DWORD length = FormatMessageA(
        FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr, code, 0,
        reinterpret_cast<LPSTR>(&buffer), 0, nullptr);
    const UniqueLocal owned(buffer);
    std::string text = length > 0 && buffer ? std::string(buffer, length) : std::string();
    while (!text.empty() && (text.back() == '\n' || text.back() == '\r' || text.back() == ' ')) text.pop_back();
    return text;
}

}  // namespace mendlet
