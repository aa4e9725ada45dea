/*
 * Owns the hidden popup behind the program's taskbar button and drives the screens registered with
 * it. Run fetches messages, offers each to PreTranslate for the keyboard, and dispatches the rest
 * until terminated_ is set. Activation handlers run through Guard, which turns an escaping
 * exception into a call of onError inside RunModal, so the report appears while the screens are
 * disabled. Forms are kept as bare pointers, so each must be unregistered before it is destroyed.
 */
#include "ui/application_win.h"

#include <commctrl.h>

#include <algorithm>
#include <exception>
#include <new>

#include "res/resource_ids.h"
#include "ui/fonts_win.h"
#include "ui/controls_win.h"
#include "ui/form_win.h"
#include "ui/window_object_win.h"

namespace mendlet::ui {
namespace {

constexpr const char* kAppClass = "TApplication";
// Posted by the window to itself, so that a screen is activated only after the current WM_ACTIVATE
// has been handled.
constexpr UINT kActivateScreen = WM_APP + 1;

}  // namespace

Application::Application(HINSTANCE instance, const std::string& title) : instance_(instance) {
    INITCOMMONCONTROLSEX icc{sizeof icc, ICC_PROGRESS_CLASS | ICC_STANDARD_CLASSES};
    InitCommonControlsEx(&icc);

    // LR_SHARED leaves the icons to the system, so the destructor must not destroy them.
    icon_ = static_cast<HICON>(LoadImageA(instance, MAKEINTRESOURCEA(IDI_MENDLET), IMAGE_ICON, 32, 32, LR_SHARED));
    smallIcon_ = static_cast<HICON>(LoadImageA(instance, MAKEINTRESOURCEA(IDI_MENDLET), IMAGE_ICON, 16, 16, LR_SHARED));

    WNDCLASSEXA wc{};
    wc.cbSize = sizeof wc;
    wc.lpfnWndProc = WindowProc;
    wc.hInstance = instance;
    wc.hIcon = icon_;
    wc.hIconSm = smallIcon_;
    wc.hCursor = LoadCursor(nullptr, IDC_ARROW);
    wc.lpszClassName = kAppClass;
    RegisterClassExA(&wc);
    // The application's own window: a popup of no size in the middle of the screen. Shown, it
    // gives the program its taskbar button titled "Mendlet"; it draws nothing.
    window_ = CreateWindowExA(0, kAppClass, title.c_str(), WS_POPUP | WS_CAPTION | WS_CLIPSIBLINGS | WS_SYSMENU,
                              GetSystemMetrics(SM_CXSCREEN) / 2, GetSystemMetrics(SM_CYSCREEN) / 2, 0, 0, nullptr,
                              nullptr, instance, this);
}

Application::~Application() {
    // The window goes first: a class cannot be unregistered while a window of it exists.
    if (window_) DestroyWindow(window_);
    UnregisterClassA(kAppClass, instance_);
}

void Application::Register(Form& form) { forms_.push_back(&form); }

void Application::Unregister(Form& form) {
    forms_.erase(std::remove(forms_.begin(), forms_.end(), &form), forms_.end());
    // Cleared so that WindowProc does not reach a form that is gone through either pointer.
    if (activeForm_ == &form) activeForm_ = nullptr;
    if (mainForm_ == &form) mainForm_ = nullptr;
}

Form* Application::FormOf(HWND window) const {
    for (Form* f : forms_)
        if (f->Handle() == window) return f;
    return nullptr;
}

int Application::Run(Form& mainForm) {
    mainForm_ = &mainForm;
    // Shown without being activated, which leaves the activation to the main form.
    ShowWindow(window_, SW_SHOWNA);
    mainForm.Show();
    MSG msg;
    while (!terminated_) {
        BOOL got = GetMessageA(&msg, nullptr, 0, 0);
        // 0 means WM_QUIT and -1 a failed call; either ends the loop even though terminated_ is
        // not set.
        if (got == 0 || got == -1) break;
        if (PreTranslate(msg)) continue;
        TranslateMessage(&msg);
        DispatchMessageA(&msg);
    }
    // The screens disappear at once; their windows go with their objects.
    for (Form* f : forms_) ShowWindow(f->Handle(), SW_HIDE);
    ShowWindow(window_, SW_HIDE);
    return 0;
}

void Application::Terminate() {
    terminated_ = true;
    // Wakes the loop if it is waiting; a modal loop that takes this message instead is
    // harmless, since its handler returns to the loop, which then sees the flag.
    if (window_) PostMessageA(window_, WM_NULL, 0, 0);
}

void Application::FormActivated(Form& form) {
    if (activeForm_ == &form) return;
    // Set before the handler runs: if the handler opens a box and the form is activated again when
    // it closes, the check above returns instead of starting onActivate a second time.
    activeForm_ = &form;
    if (form.onActivate) Guard(form.onActivate);
}

void Application::RunModal(const std::function<void()>& showBox) {
    HWND active = GetActiveWindow();
    std::vector<HWND> disabled, untopped;
    for (Form* f : forms_) {
        HWND h = f->Handle();
        // Only windows that are enabled now are noted, so in a nested call those already disabled
        // by the outer one stay disabled until the outer one ends.
        if (IsWindowVisible(h) && IsWindowEnabled(h)) {
            EnableWindow(h, FALSE);
            disabled.push_back(h);
        }
        if (GetWindowLongPtrA(h, GWL_EXSTYLE) & WS_EX_TOPMOST) {
            SetWindowPos(h, HWND_NOTOPMOST, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE | SWP_NOACTIVATE);
            untopped.push_back(h);
        }
    }
    showBox();
    for (HWND h : untopped)
        SetWindowPos(h, HWND_TOPMOST, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE | SWP_NOACTIVATE);
    // Enabled before the activation is handed back, so that the window can take input once it is
    // active.
    for (HWND h : disabled) EnableWindow(h, TRUE);
    if (active && IsWindow(active) && IsWindowVisible(active)) SetActiveWindow(active);
}

// Returns normally whether or not the handler threw, so callers carry on either way. bad_alloc is
// caught ahead of std::exception, its base, to get its own text. Without onError the text is
// dropped.
void Application::Guard(const std::function<void()>& handler) {
    std::string error;
    try {
        handler();
        return;
    } catch (const std::bad_alloc&) {
        error = "Out of memory";
    } catch (const std::exception& e) {
        error = e.what();
    } catch (...) {
        error = "Unexpected error";
    }
    if (onError) {
        // The copy keeps the function alive if the report itself replaces or clears onError.
        auto report = onError;
        RunModal([&] { report(error); });
    }
}

HFONT Application::FormFont(int dpi) {
    // Indexing adds an empty entry for a DPI not seen before, which the next line fills; 96 and
    // 120 thus get a font each. The map keeps the font, so callers must not delete it.
    auto& font = formFonts_[dpi];
    if (!font) font = CreateFormFont(dpi);
    return font.get();
}

HFONT Application::FixedFont(int dpi) {
    auto& font = fixedFonts_[dpi];
    if (!font) font = CreateFixedFont(dpi);
    return font.get();
}

TaskbarProgress& Application::Taskbar() {
    // Created on first use, so an object passed to SetTaskbar beforehand is used instead. A later
    // SetTaskbar destroys the object that earlier references point to.
    if (!taskbar_) taskbar_ = CreateSystemTaskbar(window_);
    return *taskbar_;
}

void Application::UpdateAllNow() {
    for (Form* f : forms_)
        if (f->Visible()) f->UpdateNow();
}

bool Application::PreTranslate(const MSG& msg) {
    if (msg.message != WM_KEYDOWN) return false;
    // The key goes to the focused control, so climb to its top-level window. If that is not a
    // registered form, as with a message box, the key is left alone.
    Form* form = FormOf(GetAncestor(msg.hwnd, GA_ROOT));
    if (!form) return false;
    // The high bit of GetKeyState means the key is down. Ctrl+Tab is passed on untouched;
    // Shift+Tab moves backwards.
    if (msg.wParam == VK_TAB && !(GetKeyState(VK_CONTROL) & 0x8000)) {
        form->FocusNext((GetKeyState(VK_SHIFT) & 0x8000) != 0);
        return true;
    }
    char cls[32] = {};
    GetClassNameA(msg.hwnd, cls, sizeof cls);
    if (msg.wParam == VK_RETURN) {
        // The focused button takes Enter; the picture link opens itself; from anywhere else
        // Enter presses the screen's default button.
        if (lstrcmpiA(cls, "Button") == 0) {
            SendMessageA(msg.hwnd, BM_CLICK, 0, 0);
            return true;
        }
        if (lstrcmpA(cls, kPictureClass) == 0) return false;
        return form->PressDefault();
    }
    if (msg.wParam == VK_ESCAPE) return form->PressCancel();
    return false;
}

LRESULT CALLBACK Application::WindowProc(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp) {
    auto* app = WindowObject<Application>(hwnd, msg, lp);
    if (!app) return DefWindowProcA(hwnd, msg, wp, lp);
    switch (msg) {
    case WM_ACTIVATE:
        // Activated through its taskbar button: hand the activation on to the screen in front.
        if (LOWORD(wp) != WA_INACTIVE) PostMessageA(hwnd, kActivateScreen, 0, 0);
        // Returning here bypasses DefWindowProcA, which would give this empty window the keyboard
        // focus.
        return 0;
    case kActivateScreen: {
        Form* f = app->activeForm_;
        // The message was posted, so things may have changed since: act only if this window is
        // still the active one and the screen is visible and not disabled by RunModal.
        if (GetActiveWindow() == hwnd && f && f->Visible() && IsWindowEnabled(f->Handle()))
            SetActiveWindow(f->Handle());
        return 0;
    }
    case WM_CLOSE:
        // The taskbar button's Close closes the main window, as it would on the screen itself.
        if (app->mainForm_) SendMessageA(app->mainForm_->Handle(), WM_CLOSE, 0, 0);
        return 0;
    }
    return DefWindowProcA(hwnd, msg, wp, lp);
}

}  // namespace mendlet::ui
