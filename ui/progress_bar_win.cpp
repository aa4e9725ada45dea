#include "ui/controls_win.h"

#include <commctrl.h>

#include <algorithm>

#include "platform/system_library_win.h"
#include "ui/application_win.h"
#include "ui/form_win.h"

namespace mendlet::ui {
namespace {

// A themed bar glides towards each new position and needs the message loop to get there,
// which the applying flow does not return to; the classic bar draws the position at once.
void UseClassicLook(HWND bar) {
    using SetWindowThemeFn = HRESULT(WINAPI*)(HWND, LPCWSTR, LPCWSTR);
    auto setTheme = SystemFunction<SetWindowThemeFn>(LoadSystemLibrary("uxtheme.dll"), "SetWindowTheme");
    if (setTheme) setTheme(bar, L" ", L" ");
    // uxtheme stays loaded: the bar refers to it while it lives.
}

}  // namespace

bool ProgressBar::Create(Form& form, const ProgressBarArgs& args) {
    hwnd_ = CreateWindowExA(0, PROGRESS_CLASSA, "", WS_CHILD | WS_VISIBLE | WS_CLIPSIBLINGS | PBS_SMOOTH, 0, 0, 0, 0,
                            form.Handle(), reinterpret_cast<HMENU>(static_cast<INT_PTR>(args.id)), form.App().Instance(),
                            nullptr);
    if (!hwnd_) return false;
    form.AddLayout([this, &form, bounds = args.bounds] { Place(form, bounds); });
    UseClassicLook(hwnd_);
    SendMessageA(hwnd_, PBM_SETRANGE32, 0, 100);
    SendMessageA(hwnd_, PBM_SETPOS, 0, 0);
    return true;
}

void ProgressBar::SetPosition(uint32_t position) {
    SendMessageA(hwnd_, PBM_SETPOS, std::min<uint32_t>(position, 100), 0);
}

uint32_t ProgressBar::Position() const { return static_cast<uint32_t>(SendMessageA(hwnd_, PBM_GETPOS, 0, 0)); }

}  // namespace mendlet::ui
