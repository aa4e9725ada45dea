#pragma once
// Form3: the notice screen, the main window. Shows data\Update.txt; Ok goes on to the
// summary screen, Cancel ends the run, the picture opens the troubleshooting page.

#include "run/run_context.h"
#include "ui/controls_win.h"
#include "ui/form_win.h"

namespace mendlet::ui {

class TForm3 {
public:
    TForm3(Application& app, RunContext& run);
    bool Created() const { return created_; }
    Form& Window() { return form_; }
    Memo& Memo1() { return memo1_; }
    // The summary screen, shown by Ok; built after this one.
    void SetSummaryScreen(Form& form1) { form1_ = &form1; }

    void FormActivate();
    void OkClick();
    void CancelClick();
    void Image1Click();

private:
    void Report(const std::string& message);

    Form form_;
    RunContext& run_;
    Form* form1_ = nullptr;
    Memo memo1_;
    Button ok_;
    Button cancel_;
    Picture image1_;
    bool loaded_ = false;
    bool created_ = false;
};

}  // namespace mendlet::ui
