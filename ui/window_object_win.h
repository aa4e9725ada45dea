#pragma once
// The object behind a window.

#include <windows.h>

namespace mendlet::ui {

// The object a window belongs to: CreateWindowExA's last argument, kept with the window from
// WM_NCCREATE on. Null for the few messages that come before it.
template <class T>
T* WindowObject(HWND hwnd, UINT msg, LPARAM lp) {
    if (msg == WM_NCCREATE) {
        auto* cs = reinterpret_cast<CREATESTRUCTA*>(lp);
        SetWindowLongPtrA(hwnd, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(cs->lpCreateParams));
    }
    return reinterpret_cast<T*>(GetWindowLongPtrA(hwnd, GWLP_USERDATA));
}

}  // namespace mendlet::ui
