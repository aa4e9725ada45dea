#include "ui/screen_set_win.h"

#include "ui/application_win.h"

namespace mendlet::ui {

// Not a WM_CLOSE: a message box or other modal loop still open in the running handler would
// take it and tear the screens down under that handler. The loop ends once the handler
// has returned to it.
void ScreenSet::CloseMainWindow() { app_.Terminate(); }

}  // namespace mendlet::ui
