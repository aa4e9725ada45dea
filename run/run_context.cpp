#include "run/run_context.h"

#include "run/error_report.h"

namespace mendlet {

void RunContext::ReportError(const std::string& text) { ShowErrorBox(os, FrontScreen(), text); }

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
