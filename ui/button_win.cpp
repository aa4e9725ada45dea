/*
 * Creates a native push button as a child of a form and hooks it into the form's layout and click
 * handling.
 */
#include "ui/controls_win.h"
#include "ui/application_win.h"
#include "ui/form_win.h"

namespace mendlet::ui {

bool Button::Create(Form& form, const ButtonArgs& args) {
    // A plain push button: neither screen has a default or cancel button.
    DWORD style = WS_CHILD | WS_CLIPSIBLINGS | WS_TABSTOP | BS_PUSHBUTTON | (args.visible ? WS_VISIBLE : 0);
    hwnd_ = CreateWindowExA(0, "BUTTON", args.caption.c_str(), style, 0, 0, 0, 0, form.Handle(),
                            reinterpret_cast<HMENU>(static_cast<INT_PTR>(args.id)), form.App().Instance(), nullptr);
    if (!hwnd_) return false;
    // The window starts with zero size; AddLayout runs this at once and again on a DPI change, so
    // the button must stay alive and in place while the form can lay out.
    form.AddLayout([this, &form, bounds = args.bounds] {
        Place(form, bounds);
        SendMessageA(hwnd_, WM_SETFONT, reinterpret_cast<WPARAM>(form.Font()), TRUE);
    });
    if (args.onClick) form.OnClick(hwnd_, args.onClick);
    return true;
}

}  // namespace mendlet::ui
