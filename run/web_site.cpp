#include "run/web_site.h"

#include "run/error_report.h"

namespace mendlet {

void OpenWebPage(Screens& screens, Owner owner, const std::string& url) {
    if (screens.OpenUrl(owner, url)) return;
    // Never a browser started by this program, which runs as administrator. A message box's
    // text can be copied with Ctrl+C.
    screens.ShowMessage(owner,
                        "Your browser could not be opened for you. To visit the page, open this address in your "
                        "browser:\n" + url,
                        kAppTitle, MessageIcon::Information, MessageButtons::Ok);
}

}  // namespace mendlet
