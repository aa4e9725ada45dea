/*
 * Shared text, visibility and geometry code for the child-window wrappers, working straight on the
 * window handle.
 */
#include "ui/controls_win.h"

#include <algorithm>

#include "ui/form_win.h"

namespace mendlet::ui {

std::string Control::Text() const {
    LRESULT length = SendMessageA(hwnd_, WM_GETTEXTLENGTH, 0, 0);
    // One extra character leaves room for the terminator; WM_GETTEXT returns the count without it,
    // and the resize below cuts to that.
    std::string text(static_cast<size_t>(length) + 1, '\0');
    LRESULT got = SendMessageA(hwnd_, WM_GETTEXT, static_cast<WPARAM>(length + 1), reinterpret_cast<LPARAM>(text.data()));
    text.resize(static_cast<size_t>(std::max<LRESULT>(got, 0)));
    return text;
}

void Control::SetText(const std::string& text) { SetWindowTextA(hwnd_, text.c_str()); }

void Control::SetVisible(bool visible) { ShowWindow(hwnd_, visible ? SW_SHOW : SW_HIDE); }

void Control::Place(const Form& form, const Bounds& bounds) {
    // Each edge scaled, so that controls that meet at 96 DPI meet at any other.
    const int left = form.Scale(bounds.left), top = form.Scale(bounds.top);
    // At 120 DPI, left 1 and width 1 give edges 1 and 3, so a neighbour at left 2 starts exactly
    // there.
    SetWindowPos(hwnd_, nullptr, left, top, form.Scale(bounds.left + bounds.width) - left,
                 form.Scale(bounds.top + bounds.height) - top, SWP_NOZORDER | SWP_NOACTIVATE);
}

Bounds Control::BoundsInParent() const {
    RECT r{};
    GetWindowRect(hwnd_, &r);
    // The RECT is passed as two points, turning both corners from screen into parent coordinates.
    MapWindowPoints(HWND_DESKTOP, GetParent(hwnd_), reinterpret_cast<POINT*>(&r), 2);
    return {r.left, r.top, r.right - r.left, r.bottom - r.top};
}

}  // namespace mendlet::ui
