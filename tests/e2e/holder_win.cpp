// End-to-end helper: plays the other programs of a player's machine, the game or a scanner
// that holds a game file open, or a registry key that no one may write. The runner starts it
// through the world commands hold, hold-briefly, release, lock-record and unlock-record.
//
//   e2e_holder hold PATH READY STOP
//       opens PATH for reading and writing with no sharing, then creates READY; lets go when
//       STOP exists
//   e2e_holder briefly PATH MILLISECONDS READY
//       creates READY; while the program's "Insert CD" prompt is shown (after its check of
//       the files in use), opens PATH with no sharing, as a scanner would; once the prompt is
//       answered, holds on MILLISECONDS more, then lets go
//   e2e_holder lock-key KEY | unlock-key KEY
//       KEY under HKLM, 32-bit view: a deny entry for setting values (for everyone) / none
//
// It prints what it does, with times in milliseconds since it started, and gives up on its
// own after a few minutes so that a scenario that fails never leaves it behind.

#include <windows.h>
#include <sddl.h>

#include <cstdio>
#include <string>

#include "platform/unique_handle_win.h"

namespace {

using mendlet::UniqueFile;

constexpr DWORD kGiveUpMs = 180000;
DWORD g_start = 0;

void Say(const std::string& what) {
    std::printf("holder %lu ms: %s\n", static_cast<unsigned long>(GetTickCount() - g_start), what.c_str());
    std::fflush(stdout);
}

bool Exists(const std::string& path) { return GetFileAttributesA(path.c_str()) != INVALID_FILE_ATTRIBUTES; }

bool Touch(const std::string& path) {
    const UniqueFile file(CreateFileA(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr));
    return static_cast<bool>(file);
}

UniqueFile OpenExclusive(const std::string& path) {
    return UniqueFile(CreateFileA(path.c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING, 0, nullptr));
}

bool TimeLeft() { return GetTickCount() - g_start < kGiveUpMs; }

int Hold(const std::string& path, const std::string& ready, const std::string& stop) {
    UniqueFile file = OpenExclusive(path);
    if (!file) {
        Say("cannot open " + path + " (error " + std::to_string(GetLastError()) + ")");
        return 1;
    }
    Say("holds " + path);
    if (!Touch(ready)) return 1;
    while (!Exists(stop) && TimeLeft()) Sleep(20);
    file.reset();
    Say("let go of " + path);
    return 0;
}

HWND InsertCdPrompt() { return FindWindowA("#32770", "Insert CD"); }

int HoldBriefly(const std::string& path, DWORD ms, const std::string& ready) {
    if (!Touch(ready)) return 1;
    while (!InsertCdPrompt()) {
        if (!TimeLeft()) return 1;
        Sleep(5);
    }
    UniqueFile file = OpenExclusive(path);
    if (!file) {
        Say("cannot open " + path + " (error " + std::to_string(GetLastError()) + ")");
        return 1;
    }
    Say("holds " + path + " while the Insert CD prompt is shown");
    while (InsertCdPrompt() && TimeLeft()) Sleep(1);
    Say("the prompt is answered");
    Sleep(ms);
    file.reset();
    Say("let go of " + path);
    return 0;
}

int SetKeyDacl(const std::string& key, const char* sddl) {
    PSECURITY_DESCRIPTOR descriptor = nullptr;
    if (!ConvertStringSecurityDescriptorToSecurityDescriptorA(sddl, SDDL_REVISION_1, &descriptor, nullptr)) {
        Say("bad descriptor");
        return 1;
    }
    const mendlet::UniqueLocal ownedDescriptor(descriptor);
    HKEY handle = nullptr;
    LONG status = RegOpenKeyExA(HKEY_LOCAL_MACHINE, key.c_str(), 0, WRITE_DAC | KEY_WOW64_32KEY, &handle);
    if (status == ERROR_SUCCESS) {
        const mendlet::UniqueHkey owned(handle);
        status = RegSetKeySecurity(handle, DACL_SECURITY_INFORMATION, descriptor);
    }
    Say(std::string("key ") + key + " gets " + sddl + ": status " + std::to_string(status));
    return status == ERROR_SUCCESS ? 0 : 1;
}

}  // namespace

int main(int argc, char** argv) {
    g_start = GetTickCount();
    const std::string mode = argc > 1 ? argv[1] : "";
    if (mode == "hold" && argc == 5) return Hold(argv[2], argv[3], argv[4]);
    if (mode == "briefly" && argc == 5) return HoldBriefly(argv[2], std::stoul(argv[3]), argv[4]);
    // Everyone may do anything with the key but set its values; KEY_SET_VALUE is 2.
    if (mode == "lock-key" && argc == 3) return SetKeyDacl(argv[2], "D:(D;;0x2;;;WD)(A;;KA;;;WD)");
    if (mode == "unlock-key" && argc == 3) return SetKeyDacl(argv[2], "D:(A;;KA;;;WD)");
    std::printf("usage: e2e_holder hold PATH READY STOP | briefly PATH MILLISECONDS READY | "
                "lock-key KEY | unlock-key KEY\n");
    return 2;
}
