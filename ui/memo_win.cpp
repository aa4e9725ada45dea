#include "ui/controls_win.h"
#include "ui/application_win.h"
#include "ui/form_win.h"

namespace mendlet::ui {

bool Memo::Create(Form& form, const MemoArgs& args) {
    // Without ES_AUTOHSCROLL a multi-line edit wraps its lines.
    DWORD style = WS_CHILD | WS_VISIBLE | WS_CLIPSIBLINGS | WS_TABSTOP | ES_MULTILINE | ES_AUTOHSCROLL |
                  ES_AUTOVSCROLL;
    if (args.readOnly) style |= ES_READONLY;
    if (!args.enabled) style |= WS_DISABLED;
    hwnd_ = CreateWindowExA(WS_EX_CLIENTEDGE, "EDIT", args.text.c_str(), style, 0, 0, 0, 0, form.Handle(),
                            reinterpret_cast<HMENU>(static_cast<INT_PTR>(args.id)), form.App().Instance(), nullptr);
    if (!hwnd_) return false;
    form.AddLayout([this, &form, bounds = args.bounds, fixed = args.fixedFont] {
        Place(form, bounds);
        SendMessageA(hwnd_, WM_SETFONT, reinterpret_cast<WPARAM>(fixed ? form.FixedFont() : form.Font()), TRUE);
    });
    // As large as the system allows, so that a long notice is shown whole or refused, never cut.
    SendMessageA(hwnd_, EM_SETLIMITTEXT, 0, 0);
    form.UseWindowColour(hwnd_);
    return true;
}

void Memo::SetCapacity(uint32_t characters) { SendMessageA(hwnd_, EM_SETLIMITTEXT, characters, 0); }

bool Memo::SetLines(const std::string& crlfText) {
    // An edit control cuts a text that exceeds its limit; refuse it whole instead.
    auto capacity = static_cast<uint64_t>(SendMessageA(hwnd_, EM_GETLIMITTEXT, 0, 0));
    if (crlfText.size() > capacity) return false;
    if (!SendMessageA(hwnd_, WM_SETTEXT, 0, reinterpret_cast<LPARAM>(crlfText.c_str()))) return false;
    // The view starts at the first line.
    SendMessageA(hwnd_, EM_SETSEL, 0, 0);
    SendMessageA(hwnd_, EM_SCROLLCARET, 0, 0);
    return true;
}

}  // namespace mendlet::ui
