#include "ui/controls_win.h"
#include "ui/application_win.h"
#include "ui/form_win.h"

namespace mendlet::ui {

bool Button::Create(Form& form, const ButtonArgs& args) {
    // A plain push button: neither screen has a default or cancel button.
    DWORD style = WS_CHILD | WS_CLIPSIBLINGS | WS_TABSTOP | BS_PUSHBUTTON | (args.visible ? WS_VISIBLE : 0);
    hwnd_ = CreateWindowExA(0, "BUTTON", args.caption.c_str(), style, args.bounds.left, args.bounds.top,
                            args.bounds.width, args.bounds.height, form.Handle(),
                            reinterpret_cast<HMENU>(static_cast<INT_PTR>(args.id)), form.App().Instance(), nullptr);
    if (!hwnd_) return false;
    SendMessageA(hwnd_, WM_SETFONT, reinterpret_cast<WPARAM>(form.App().FormFont()), FALSE);
    if (args.onClick) form.OnClick(hwnd_, args.onClick);
    return true;
}

}  // namespace mendlet::ui
