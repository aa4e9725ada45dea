#include "ui/screen_set_win.h"

#include <exdisp.h>

#include "platform/desktop_shell_win.h"
#include "ui/application_win.h"
#include "ui/message_box_win.h"

namespace mendlet::ui {

// Not a WM_CLOSE: a message box or other modal loop still open in the running handler would
// take it and tear the screens down under that handler. The loop ends once the handler
// has returned to it.
void ScreenSet::CloseMainWindow() { app_.Terminate(); }

// A box owned by the application itself (the error report) has no screen to disable, so
// the screens are disabled, and moved out of the topmost band, around it: nothing can be
// clicked behind the report, and the notice screen does not cover it.
MessageAnswer ScreenSet::ShowMessage(Owner owner, const std::string& text, const std::string& caption,
                                     MessageIcon icon, MessageButtons buttons) {
    HWND window = OwnerWindow(owner);
    if (owner != Owner::Application) return ShowMessageBox(owner, window, text, caption, icon, buttons);
    MessageAnswer answer = MessageAnswer::Ok;
    app_.RunModal([&] { answer = ShowMessageBox(owner, window, text, caption, icon, buttons); });
    return answer;
}

bool ScreenSet::OpenUrl(Owner, const std::string& url) { return OpenInDesktopShell(url, CLSID_ShellWindows); }

}  // namespace mendlet::ui
