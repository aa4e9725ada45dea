#pragma once
// The application object: a hidden window titled with the application's name (its taskbar
// button and the owner of every screen and of the error report), the screens' fonts and
// icon, and the message loop. The first screen handed to Run is the main window; the loop
// ends when it is closed.

#include <windows.h>

#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "platform/unique_handle_win.h"
#include "ui/taskbar_win.h"

namespace mendlet::ui {

class Form;

class Application {
public:
    Application(HINSTANCE instance, const std::string& title);
    ~Application();
    Application(const Application&) = delete;
    Application& operator=(const Application&) = delete;

    bool Created() const { return window_ != nullptr; }
    HWND Handle() const { return window_; }
    HINSTANCE Instance() const { return instance_; }
    HICON Icon() const { return icon_; }
    HICON SmallIcon() const { return smallIcon_; }
    // The screens' fonts for a DPI, made when first asked for.
    HFONT FormFont(int dpi = 96);
    HFONT FixedFont(int dpi = 96);

    // Shows the main screen and runs the loop until the main screen is closed. Returns 0.
    int Run(Form& mainForm);
    // Closing the main window: the loop stops when the running handler has returned to it.
    void Terminate();
    bool Terminated() const { return terminated_; }

    // The screen that last became the program's active screen.
    Form* ActiveForm() const { return activeForm_; }
    // A screen became active; its onActivate runs when it was not already the active screen,
    // so neither a closing message box nor a switch between programs runs it again.
    void FormActivated(Form& form);

    // Runs a message box that has no screen for owner: the screens are disabled and moved out
    // of the topmost band meanwhile, so the box stays in view and nothing runs behind it.
    void RunModal(const std::function<void()>& showBox);

    // Runs a handler; an exception escaping it is shown as the error report (onError).
    void Guard(const std::function<void()>& handler);
    std::function<void(const std::string&)> onError;

    // The progress on the program's taskbar button (the application window's).
    TaskbarProgress& Taskbar();
    void SetTaskbar(std::unique_ptr<TaskbarProgress> taskbar) { taskbar_ = std::move(taskbar); }

    // Draws whatever is waiting to be drawn on every visible screen, at once.
    void UpdateAllNow();

    // The screens' keys (Tab, Enter, Esc), taken before the focused control sees them; true
    // when the key was used.
    bool PreTranslate(const MSG& msg);

    void Register(Form& form);
    void Unregister(Form& form);

private:
    static LRESULT CALLBACK WindowProc(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp);
    Form* FormOf(HWND window) const;

    HINSTANCE instance_;
    HWND window_ = nullptr;
    HICON icon_ = nullptr;
    HICON smallIcon_ = nullptr;
    std::map<int, UniqueFont> formFonts_;
    std::map<int, UniqueFont> fixedFonts_;
    std::unique_ptr<TaskbarProgress> taskbar_;
    std::vector<Form*> forms_;
    Form* mainForm_ = nullptr;
    Form* activeForm_ = nullptr;
    bool terminated_ = false;
};

}  // namespace mendlet::ui
