#pragma once
// A screen: a top-level window owned by the application window, with a fixed client size in
// pixels, centred on the screen, in the button-face colour. Controls are its child windows.

#include <windows.h>

#include <deque>
#include <functional>
#include <map>
#include <string>
#include <vector>

namespace mendlet::ui {

class Application;

struct FormArgs {
    const char* className = nullptr;  // also the window class, one per screen
    std::string caption = {};
    int clientWidth = 0;
    int clientHeight = 0;
    bool topmost = false;      // stays above the windows of every program while shown
    bool dialogFrame = false;  // dialog frame and no icon; else a single border and the icon
};

class Form {
public:
    Form(Application& app, const FormArgs& args);
    ~Form();
    Form(const Form&) = delete;
    Form& operator=(const Form&) = delete;

    bool Created() const { return hwnd_ != nullptr; }
    HWND Handle() const { return hwnd_; }
    Application& App() const { return app_; }

    void Show();
    void Hide();
    bool Visible() const;
    void SetCaption(const std::string& caption);
    std::string Caption() const;
    void SetEnabled(bool enabled);

    // Runs the function from the message loop, after the current handler has returned.
    void Post(std::function<void()> fn);

    // Draws what is waiting to be drawn, children included.
    void UpdateNow();
    // Invalidates the whole window, children included, and draws it at once.
    void RepaintAll();

    // Keyboard focus: Tab walks the controls in this order. The default button gets the focus
    // when the screen opens (else the first control that can take it); Enter presses it and
    // Esc the cancel button.
    void SetTabOrder(std::vector<HWND> controls);
    void SetDefaultButton(HWND button) { defaultButton_ = button; }
    void SetCancelButton(HWND button) { cancelButton_ = button; }
    void FocusNext(bool backwards);
    // Gives the control the focus, now if the screen is active, else when it next becomes so.
    void FocusControl(HWND control);
    // False when there is no such button or it cannot be pressed now.
    bool PressDefault() const;
    bool PressCancel() const;

    // Pixels per inch of the monitor the screen is on; the layout is given at 96 and scaled.
    int Dpi() const { return dpi_; }
    int Scale(int pixels) const { return MulDiv(pixels, dpi_, 96); }
    HFONT Font() const;       // the screens' font at this DPI
    HFONT FixedFont() const;  // the notice text's
    // A control places itself (and sets its font) in this function, now and again whenever
    // the screen moves to a monitor with another DPI.
    void AddLayout(std::function<void()> layout);
    // Lays the screen out at another DPI; within the suggested window rectangle, when given.
    void SetDpi(int dpi, const RECT* suggested = nullptr);

    // Controls ask for these when they are created.
    void OnClick(HWND control, std::function<void()> handler);
    void UseWindowColour(HWND control);  // white background (memo, even when read-only)

    std::function<void()> onActivate = {};
    // Closing the window; without a handler a close request is ignored.
    std::function<void()> onClose = {};

private:
    friend class Application;
    static LRESULT CALLBACK WindowProc(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp);
    LRESULT HandleMessage(UINT msg, WPARAM wp, LPARAM lp);
    void RestoreFocus();

    void FitClientArea(const RECT* suggested);

    Application& app_;
    HWND hwnd_ = nullptr;
    int dpi_ = 96;
    int clientWidth_ = 0, clientHeight_ = 0;  // at 96 DPI
    DWORD style_ = 0, exStyle_ = 0;
    std::vector<std::function<void()>> layouts_;
    std::map<HWND, std::function<void()>> clicks_;
    std::vector<HWND> windowColoured_;
    std::vector<HWND> tabOrder_;
    HWND lastFocus_ = nullptr;
    HWND defaultButton_ = nullptr;
    HWND cancelButton_ = nullptr;
    std::deque<std::function<void()>> posted_;
};

}  // namespace mendlet::ui
