#pragma once
// Form1: the summary screen. Its activation calls onPrepare once; Ok calls onApply, Cancel
// ends the run, the picture opens the game's web site. The program wires the two to the flows.

#include <functional>

#include "platform/screens.h"
#include "run/run_context.h"
#include "ui/controls_win.h"
#include "ui/form_win.h"
#include "ui/status_text_win.h"

namespace mendlet::ui {

class TForm1 : public SummaryScreen {
public:
    TForm1(Application& app, RunContext& run);
    bool Created() const { return created_; }
    Form& Window() { return form_; }
    RichText& StatusControl() { return status_; }

    void SetCaption(const std::string& caption) override;
    void SetEnabled(bool enabled) override;
    StatusText& Status() override { return statusText_; }

    std::function<void()> onPrepare;
    std::function<void()> onApply;

    void FormActivate();
    void OkClick();
    void CancelClick();
    void Image1Click();

private:
    Form form_;
    RunContext& run_;
    Picture image1_;
    RichText dataFile_;
    Button ok_;
    Button cancel_;
    Memo memo1_;
    RichText status_;
    RichStatusText statusText_{status_};
    bool prepared_ = false;
    bool created_ = false;
};

}  // namespace mendlet::ui
