/*
 * Runs a top-level window whose layout is written for 96 DPI and scaled to the monitor it is on.
 * The constructor registers the window class, creates the window and corrects its client size;
 * controls then add layout steps, click handlers and colour requests, which the form keeps and
 * looks up by window handle. Window messages reach HandleMessage through the object pointer stored
 * with the window, and click, close and posted functions run from there through the application's
 * Guard. Focus is remembered on deactivation and restored on activation.
 */
#include "ui/form_win.h"

#include <algorithm>

#include "platform/unique_handle_win.h"
#include "ui/application_win.h"
#include "ui/window_object_win.h"

namespace mendlet::ui {
namespace {

// Each of these messages stands for one entry in posted_.
constexpr UINT kRunPosted = WM_APP + 2;

// Functions of newer systems, looked up where they exist.
template <class Fn>
Fn User32Function(const char* name) {
    // Null when this system's user32 does not export the name, so callers test the result before
    // calling.
    return reinterpret_cast<Fn>(reinterpret_cast<void*>(GetProcAddress(GetModuleHandleA("user32.dll"), name)));
}

// The DPI windows are created at: the system's (the primary monitor's when the program is
// aware of it, else 96).
int SystemDpi() {
    const UniqueScreenDc screen(GetDC(nullptr));
    const int dpi = screen ? GetDeviceCaps(screen.get(), LOGPIXELSY) : 96;
    return dpi > 0 ? dpi : 96;
}

int WindowDpi(HWND window, int fallback) {
    using GetDpiForWindowFn = UINT(WINAPI*)(HWND);
    // Looked up once, on the first call; a missing function or a result of 0 leads to the
    // fallback.
    static const auto getDpi = User32Function<GetDpiForWindowFn>("GetDpiForWindow");
    UINT dpi = getDpi ? getDpi(window) : 0;
    return dpi > 0 ? static_cast<int>(dpi) : fallback;
}

// Outer window rectangle for a client area of this size. Its left and top are usually negative, so
// callers use only the differences between edges.
RECT FrameFor(int width, int height, DWORD style, DWORD exStyle, int dpi) {
    using AdjustForDpiFn = BOOL(WINAPI*)(LPRECT, DWORD, BOOL, DWORD, UINT);
    static const auto adjust = User32Function<AdjustForDpiFn>("AdjustWindowRectExForDpi");
    RECT r{0, 0, width, height};
    if (!adjust || !adjust(&r, style, FALSE, exStyle, static_cast<UINT>(dpi))) AdjustWindowRectEx(&r, style, FALSE, exStyle);
    return r;
}

bool CanTakeFocus(HWND control) { return control && IsWindow(control) && IsWindowVisible(control) && IsWindowEnabled(control); }

bool Press(HWND button) {
    // A child of a disabled form still counts as enabled itself, so the top-level window is tested
    // too; otherwise the keyboard could press buttons on a blocked form.
    if (!CanTakeFocus(button) || !IsWindowEnabled(GetAncestor(button, GA_ROOT))) return false;
    SendMessageA(button, BM_CLICK, 0, 0);
    return true;
}

}  // namespace

Form::Form(Application& app, const FormArgs& args) : app_(app) {
    WNDCLASSEXA wc{};
    wc.cbSize = sizeof wc;
    // A class name is registered once; a later form with the same name reuses that class,
    // including its icons.
    if (!GetClassInfoExA(app.Instance(), args.className, &wc)) {
        wc = WNDCLASSEXA{};
        wc.cbSize = sizeof wc;
        wc.lpfnWndProc = WindowProc;
        wc.hInstance = app.Instance();
        wc.hIcon = args.dialogFrame ? nullptr : app.Icon();
        wc.hIconSm = args.dialogFrame ? nullptr : app.SmallIcon();
        wc.hCursor = LoadCursor(nullptr, IDC_ARROW);
        wc.hbrBackground = reinterpret_cast<HBRUSH>(static_cast<INT_PTR>(COLOR_BTNFACE + 1));
        wc.lpszClassName = args.className;
        // Leaves hwnd_ null, which Created() reports as false.
        if (!RegisterClassExA(&wc)) return;
    }

    // No system menu, so no icon or buttons in the title bar; not resizable.
    DWORD style = WS_OVERLAPPED | WS_CAPTION | WS_CLIPCHILDREN;
    DWORD exStyle = args.dialogFrame ? WS_EX_DLGMODALFRAME : 0;
    if (args.topmost) exStyle |= WS_EX_TOPMOST;
    style_ = style;
    exStyle_ = exStyle;
    clientWidth_ = args.clientWidth;
    clientHeight_ = args.clientHeight;
    dpi_ = SystemDpi();
    RECT r = FrameFor(Scale(args.clientWidth), Scale(args.clientHeight), style, exStyle, dpi_);
    int width = r.right - r.left, height = r.bottom - r.top;
    int x = (GetSystemMetrics(SM_CXSCREEN) - width) / 2;
    int y = (GetSystemMetrics(SM_CYSCREEN) - height) / 2;
    // The last argument lets WindowProc find this object. hwnd_ stays null until the call returns,
    // so messages sent during creation get default handling.
    hwnd_ = CreateWindowExA(exStyle, args.className, args.caption.c_str(), style, x, y, width, height,
                            app.Handle(), nullptr, app.Instance(), this);
    if (!hwnd_) return;
    // Centred on a monitor of another DPI than the system's: laid out for that one. Either
    // way the client area gets its size whatever frame the system gave the window.
    dpi_ = WindowDpi(hwnd_, dpi_);
    FitClientArea(nullptr);
    if (!args.dialogFrame) {
        SendMessageA(hwnd_, WM_SETICON, ICON_BIG, reinterpret_cast<LPARAM>(app.Icon()));
        SendMessageA(hwnd_, WM_SETICON, ICON_SMALL, reinterpret_cast<LPARAM>(app.SmallIcon()));
    }
    app.Register(*this);
}

Form::~Form() {
    app_.Unregister(*this);
    if (hwnd_) {
        // Cleared first, so that the messages DestroyWindow sends no longer reach an object that
        // is being destroyed.
        SetWindowLongPtrA(hwnd_, GWLP_USERDATA, 0);
        DestroyWindow(hwnd_);
    }
}

void Form::Show() {
    ShowWindow(hwnd_, SW_SHOW);
    // Showing activates the window. Where the system did not let it (another program holds
    // the foreground), the screen is still the program's active screen.
    if (IsWindowVisible(hwnd_) && IsWindowEnabled(hwnd_)) app_.FormActivated(*this);
}

void Form::Hide() { ShowWindow(hwnd_, SW_HIDE); }

bool Form::Visible() const { return hwnd_ && IsWindowVisible(hwnd_); }

void Form::SetCaption(const std::string& caption) { SetWindowTextA(hwnd_, caption.c_str()); }

std::string Form::Caption() const {
    int length = GetWindowTextLengthA(hwnd_);
    std::string text(static_cast<size_t>(length) + 1, '\0');
    int got = GetWindowTextA(hwnd_, text.data(), length + 1);
    text.resize(static_cast<size_t>(std::max(got, 0)));
    return text;
}

void Form::SetEnabled(bool enabled) { EnableWindow(hwnd_, enabled ? TRUE : FALSE); }

void Form::Post(std::function<void()> fn) {
    // Queued before the message is posted; functions run in the order they were added, one for
    // each message.
    posted_.push_back(std::move(fn));
    PostMessageA(hwnd_, kRunPosted, 0, 0);
}

void Form::UpdateNow() { RedrawWindow(hwnd_, nullptr, nullptr, RDW_UPDATENOW | RDW_ALLCHILDREN); }

void Form::RepaintAll() {
    RedrawWindow(hwnd_, nullptr, nullptr, RDW_INVALIDATE | RDW_ERASE | RDW_FRAME | RDW_ALLCHILDREN | RDW_UPDATENOW);
}

void Form::SetTabOrder(std::vector<HWND> controls) { tabOrder_ = std::move(controls); }

void Form::FocusNext(bool backwards) {
    if (tabOrder_.empty()) return;
    int count = static_cast<int>(tabOrder_.size());
    auto it = std::find(tabOrder_.begin(), tabOrder_.end(), GetFocus());
    // With the focus outside the list, the start is chosen so that the first step lands on the
    // first control going forwards, or the last going backwards.
    int current = it == tabOrder_.end() ? (backwards ? 0 : count - 1) : static_cast<int>(it - tabOrder_.begin());
    for (int step = 1; step <= count; ++step) {
        // Adding count keeps the index from going negative: with 3 controls, stepping back from 0
        // gives -1, then 2. The last step returns to the starting control itself.
        int i = ((current + (backwards ? -step : step)) % count + count) % count;
        HWND candidate = tabOrder_[static_cast<size_t>(i)];
        if (IsWindowVisible(candidate) && IsWindowEnabled(candidate)) {
            SetFocus(candidate);
            return;
        }
    }
}

HFONT Form::Font() const { return app_.FormFont(dpi_); }

HFONT Form::FixedFont() const { return app_.FixedFont(dpi_); }

void Form::AddLayout(std::function<void()> layout) {
    layout();
    layouts_.push_back(std::move(layout));
}

void Form::FitClientArea(const RECT* suggested) {
    RECT frame = FrameFor(Scale(clientWidth_), Scale(clientHeight_), style_, exStyle_, dpi_);
    int width = frame.right - frame.left, height = frame.bottom - frame.top;
    RECT now{};
    GetWindowRect(hwnd_, &now);
    // Where the system suggests, else around the same centre.
    int x = suggested ? suggested->left : (now.left + now.right - width) / 2;
    int y = suggested ? suggested->top : (now.top + now.bottom - height) / 2;
    SetWindowPos(hwnd_, nullptr, x, y, width, height, SWP_NOZORDER | SWP_NOACTIVATE);
    // The frame the window really has decides: whatever the sum missed, the size makes up.
    RECT client{};
    GetClientRect(hwnd_, &client);
    // If 400 pixels are wanted and the client area has 396, dx is 4 and the window grows by 4.
    const int dx = Scale(clientWidth_) - client.right, dy = Scale(clientHeight_) - client.bottom;
    if (dx != 0 || dy != 0)
        SetWindowPos(hwnd_, nullptr, 0, 0, width + dx, height + dy, SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
}

void Form::SetDpi(int dpi, const RECT* suggested) {
    if (dpi <= 0) return;
    // Set before anything else, because Scale, Font and FixedFont read it in the frame sum and in
    // every layout step.
    dpi_ = dpi;
    FitClientArea(suggested);
    for (auto& layout : layouts_) layout();
    InvalidateRect(hwnd_, nullptr, TRUE);
}

void Form::FocusControl(HWND control) {
    // Remembered even when the form is inactive; RestoreFocus picks it up on the next activation.
    lastFocus_ = control;
    if (GetActiveWindow() == hwnd_) SetFocus(control);
}

bool Form::PressDefault() const { return Press(defaultButton_); }

bool Form::PressCancel() const { return Press(cancelButton_); }

void Form::OnClick(HWND control, std::function<void()> handler) { clicks_[control] = std::move(handler); }

void Form::UseWindowColour(HWND control) { windowColoured_.push_back(control); }

void Form::RestoreFocus() {
    // The last focused control comes first, then the default button, then the first usable one in
    // tab order, and finally the form itself.
    HWND target = CanTakeFocus(lastFocus_) ? lastFocus_ : CanTakeFocus(defaultButton_) ? defaultButton_ : nullptr;
    if (!target) {
        for (HWND h : tabOrder_)
            if (CanTakeFocus(h)) {
                target = h;
                break;
            }
    }
    SetFocus(target ? target : hwnd_);
}

LRESULT CALLBACK Form::WindowProc(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp) {
    auto* form = WindowObject<Form>(hwnd, msg, lp);
    // Covers messages that arrive before the pointer is stored, during creation and after the
    // destructor has cleared it.
    if (!form || !form->hwnd_) return DefWindowProcA(hwnd, msg, wp, lp);
    return form->HandleMessage(msg, wp, lp);
}

LRESULT Form::HandleMessage(UINT msg, WPARAM wp, LPARAM lp) {
    switch (msg) {
    case WM_COMMAND: {
        auto it = clicks_.find(reinterpret_cast<HWND>(lp));
        // Menu commands also carry 0 in the high word, the value of BN_CLICKED; a nonzero lp is
        // what marks a control.
        if (lp && HIWORD(wp) == BN_CLICKED && it != clicks_.end()) {
            // A copy, so the function stays alive if the handler replaces its own entry in
            // clicks_.
            auto handler = it->second;
            app_.Guard(handler);
        }
        return 0;
    }
    // Read-only and disabled edits send the STATIC message, so both share this code and a memo
    // keeps its white background.
    case WM_CTLCOLORSTATIC:
    case WM_CTLCOLOREDIT: {
        HDC dc = reinterpret_cast<HDC>(wp);
        bool white = std::find(windowColoured_.begin(), windowColoured_.end(), reinterpret_cast<HWND>(lp)) !=
                     windowColoured_.end();
        int background = white ? COLOR_WINDOW : COLOR_BTNFACE;
        // Labels draw in the window-text colour on either background, as the screens specify.
        SetTextColor(dc, GetSysColor(COLOR_WINDOWTEXT));
        SetBkColor(dc, GetSysColor(background));
        // A system brush: the system owns it, and it must not be deleted.
        return reinterpret_cast<LRESULT>(GetSysColorBrush(background));
    }
    case WM_ACTIVATE:
        if (LOWORD(wp) == WA_INACTIVE) {
            HWND focus = GetFocus();
            // Only a child of this form is kept, for RestoreFocus to use later.
            if (focus && IsChild(hwnd_, focus)) lastFocus_ = focus;
        } else {
            RestoreFocus();
            app_.FormActivated(*this);
        }
        // Skips the default handling, which would move the focus to the form window itself.
        return 0;
    case WM_CLOSE:
        // The default handling would destroy the window; here a close request does no more than
        // call onClose.
        if (onClose) app_.Guard(onClose);
        return 0;
    case WM_DPICHANGED:
        // Moved to a monitor with another DPI (the system suggests the new frame).
        SetDpi(HIWORD(wp), reinterpret_cast<const RECT*>(lp));
        return 0;
    case kRunPosted:
        if (!posted_.empty()) {
            auto fn = std::move(posted_.front());
            // Removed before it runs, so that a message loop inside the function goes on to the
            // next entry instead of repeating this one.
            posted_.pop_front();
            app_.Guard(fn);
        }
        return 0;
    }
    return DefWindowProcA(hwnd_, msg, wp, lp);
}

}  // namespace mendlet::ui
