#include "run/run_context.h"

#include "run/error_report.h"

namespace mendlet {

void RunContext::ReportError(const std::string& text) {
    // While the game files are rebuilt every failure ends the run.
    if (phase_ == Phase::Applying) screens.Progress().ShowFailed();
    ShowErrorBox(os, FrontScreen(), text);
}

void RunContext::Fail(const std::string& text) {
    ReportError(text);
    EndRun();
}

void RunContext::EndRun() {
    if (ending_) return;
    ending_ = true;
    screens.CloseMainWindow();
}

}  // namespace mendlet
