// Asking the desktop's shell where no shell answers: refused, and COM on the calling thread
// left as it was found, whatever the thread had started before.

#include "platform/desktop_shell_win.h"

#include <objbase.h>

#include <gtest/gtest.h>

#include <thread>

namespace mendlet {
namespace {

// A class no one serves.
constexpr CLSID kNobodysClass = {0x6d1c3b52, 0x0c55, 0x4f7e, {0x9a, 0x1e, 0x3b, 0x52, 0x7d, 0x0e, 0x51, 0x8a}};

TEST(DesktopShell, RefusedWithoutAShellAndComLeftAsFound) {
    const struct {
        const char* thread;
        bool ownStart;
        DWORD model;
    } cases[] = {
        {"no COM", false, 0},
        {"apartment-threaded", true, COINIT_APARTMENTTHREADED},  // a window's thread, as the screens'
        {"multithreaded", true, COINIT_MULTITHREADED},           // the call cannot change the model
    };
    for (const auto& c : cases) {
        bool opened = true;
        HRESULT own = S_OK, kept = S_FALSE, after = E_FAIL;
        std::thread thread([&] {
            if (c.ownStart) own = CoInitializeEx(nullptr, c.model);
            opened = OpenInDesktopShell("http://www.example.com/", kNobodysClass);
            if (c.ownStart) {
                // The thread's own start still stands: the call ended no more than it began.
                kept = CoInitializeEx(nullptr, c.model);
                if (SUCCEEDED(kept)) CoUninitialize();
                CoUninitialize();
            }
            // Nothing left started: the call ended what it began.
            after = CoInitializeEx(nullptr, COINIT_MULTITHREADED);
            if (SUCCEEDED(after)) CoUninitialize();
        });
        thread.join();
        ASSERT_EQ(own, S_OK) << c.thread;
        EXPECT_FALSE(opened) << c.thread;
        EXPECT_EQ(kept, S_FALSE) << c.thread;
        EXPECT_EQ(after, S_OK) << c.thread;
    }
}

}  // namespace
}  // namespace mendlet
