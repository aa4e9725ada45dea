#include "run/run_context.h"

#include "run/error_report.h"

namespace mendlet {

void RunContext::ReportError(const std::string& text) {
    Log("error shown: " + text);
    // While the game files are rebuilt every failure ends the run.
    if (phase_ == Phase::Applying) screens.Progress().ShowFailed();
    ShowErrorBox(screens, FrontScreen(), text);
}

void RunContext::Fail(const std::string& text) {
    ReportError(text);
    EndRun();
}

void RunContext::Log(const std::string& line) {
    if (!log_) return;
    // One line per entry: a message's own line breaks are shown, not taken.
    std::string text;
    for (char c : line) {
        if (c == '\r') continue;
        text += c == '\n' ? std::string(" | ") : std::string(1, c);
    }
    log_->WriteLine(text);
}

void RunContext::LogFailure(const std::string& operation, const std::string& path) {
    LogFailure(operation, path, os.LastError());
}

void RunContext::LogFailure(const std::string& operation, const std::string& path, uint32_t code) {
    Log("failed: " + operation + " " + path + ": system error " + std::to_string(code) + " (" + os.ErrorText(code) +
        ")");
}

void RunContext::EndRun() {
    if (ending_) return;
    ending_ = true;
    screens.CloseMainWindow();
}

}  // namespace mendlet
