#pragma once
// The screens as the logic sees them: the summary, the progress screen and the main window,
// and the message boxes and web pages they own.

#include <windows.h>

#include <string>

#include "platform/screens.h"

namespace mendlet::ui {

class Application;

class ScreenSet : public Screens {
public:
    explicit ScreenSet(Application& app) : app_(app) {}
    void Attach(SummaryScreen& summary, ProgressScreen& progress) {
        summary_ = &summary;
        progress_ = &progress;
    }
    // The screens register their windows so that message boxes get the right owner.
    // Owner::Application is the application's own (hidden) window, or none.
    void SetOwnerWindow(Owner owner, HWND window) { owners_[static_cast<int>(owner)] = window; }
    HWND OwnerWindow(Owner owner) const { return owners_[static_cast<int>(owner)]; }

    SummaryScreen& Summary() override { return *summary_; }
    ProgressScreen& Progress() override { return *progress_; }
    void CloseMainWindow() override;
    MessageAnswer ShowMessage(Owner owner, const std::string& text, const std::string& caption, MessageIcon icon,
                              MessageButtons buttons) override;
    bool OpenUrl(Owner owner, const std::string& url) override;

private:
    Application& app_;
    SummaryScreen* summary_ = nullptr;
    ProgressScreen* progress_ = nullptr;
    HWND owners_[4] = {};
};

}  // namespace mendlet::ui
