#pragma once
// The screens as the logic sees them: the summary, the progress screen and the main window.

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

    SummaryScreen& Summary() override { return *summary_; }
    ProgressScreen& Progress() override { return *progress_; }
    void CloseMainWindow() override;

private:
    Application& app_;
    SummaryScreen* summary_ = nullptr;
    ProgressScreen* progress_ = nullptr;
};

}  // namespace mendlet::ui
