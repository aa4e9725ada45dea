#pragma once
// The program under test, seen from outside as a player sees it: its process, its top-level
// windows, their controls and its message boxes.

#include <windows.h>

#include <string>
#include <vector>

#include "platform/unique_handle_win.h"

namespace e2e {

struct MessageBoxInfo {
    HWND window = nullptr;
    std::string caption;
    std::string text;
    std::vector<std::string> buttons;  // "OK", "Cancel", "Yes", "No", ... as shown
};

class Target {
public:
    // Starts the program with the folder as its current folder.
    bool Start(const std::string& exe, const std::string& folder, std::string& error);
    bool Running() const;
    DWORD ExitCode() const;
    // Waits for the process to end; false on time-out.
    bool WaitExit(DWORD milliseconds) const;
    void Kill();
    DWORD Pid() const { return pid_; }

    // Visible top-level windows of the process with that class ("" = any), or null.
    HWND FindWindowOfClass(const std::string& className, bool visibleOnly = true) const;
    // Every visible message box of the process.
    std::vector<MessageBoxInfo> MessageBoxes() const;

private:
    mendlet::UniqueKernelHandle process_;
    DWORD pid_ = 0;
};

std::string WindowText(HWND window);   // WM_GETTEXT: captions, labels, edits and rich text
std::string ClassOf(HWND window);
std::vector<std::string> ButtonsOf(HWND box);

}  // namespace e2e
