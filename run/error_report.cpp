/*
 * Words the program's failures and shows them through Screens, each in a box with one OK button.
 */
#include "run/error_report.h"

namespace mendlet {

std::string ErrorReportText(const std::string& message) {
    // Without the cast, a signed char from 0x80 up would be negative and get no full stop.
    if (!message.empty() && static_cast<unsigned char>(message.back()) > '.') return message + ".";
    return message;
}

void ShowErrorReport(Screens& screens, const std::string& message) {
    screens.ShowMessage(Owner::Application, ErrorReportText(message), kAppTitle, MessageIcon::Error,
                        MessageButtons::Ok);
}

void ShowErrorBox(Screens& screens, Owner owner, const std::string& text) {
    screens.ShowMessage(owner, text, "Error", MessageIcon::Error, MessageButtons::Ok);
}

std::string FailureOutcome(const UpdateState& state, const std::string& untouched) {
    // One changed file is enough to drop the caller's line.
    return state.ChangedFiles == 0 ? untouched : kIncompleteUpdate;
}

std::string CannotOpenFileMessage(const std::string& fileName) {
    return "Cannot open file " + fileName;
}

}  // namespace mendlet
