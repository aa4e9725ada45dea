#pragma once
// Form2: the progress screen, shown over the disabled summary screen while the update is
// applied. The applying flow does not return to the message loop meanwhile, so every change
// is drawn by explicit updates and repaints.

#include "platform/screens.h"
#include "run/run_context.h"
#include "ui/controls_win.h"
#include "ui/form_win.h"
#include "ui/taskbar_win.h"

namespace mendlet::ui {

class TForm2 : public ProgressScreen {
public:
    TForm2(Application& app, RunContext& run);
    bool Created() const { return created_; }
    Form& Window() { return form_; }

    void Show() override;
    void SetCaption(const std::string& caption) override;
    void SetFileLabel(const std::string& text) override;
    void UpdateNow() override;
    void SetProgress(uint32_t position) override;
    void SetElapsedLabel(const std::string& text) override;
    void SetRemainingLabel(const std::string& text) override;
    void RepaintAll() override;
    void ShowOk() override;
    void ShowWaiting(bool waiting) override;
    void ShowFailed() override;

    void FormActivate();
    void OkClick();

private:
    Form form_;
    RunContext& run_;
    Label file_;
    ProgressBar progressBar1_;
    Label elapsed_;
    Label remaining_;
    Button ok_;
    TaskbarState taskbarState_ = TaskbarState::None;
    bool created_ = false;
};

}  // namespace mendlet::ui
