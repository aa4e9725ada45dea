#pragma once
// The application's own error report, for errors no screen handles (a text file that cannot
// be opened): owned by the application, captioned with its title, error icon, one OK button.

#include <string>

#include "platform/screens.h"
#include "run/update_state.h"

namespace mendlet {

inline constexpr const char* kAppTitle = "Mendlet";

// The report's text: a full stop is added when the last character's code is above that of
// the full stop (a letter or digit gets one; "." or "!" does not).
std::string ErrorReportText(const std::string& message);

void ShowErrorReport(Screens& screens, const std::string& message);

// The program's own failure report: caption "Error", error icon, one OK button.
void ShowErrorBox(Screens& screens, Owner owner, const std::string& text);

// The second line of a failure while the game files are rebuilt: the message's own line while
// no game file has been replaced or removed in this run, and from then on the truth, that the
// update is incomplete and another run completes it.
// The second line of a failure that ends the run before any game file was changed.
inline constexpr const char* kNoChangesDone = "\nProgram will be terminated without any changes done!";
inline constexpr const char* kIncompleteUpdate = "\nThe update is incomplete: run it again to complete it.";
std::string FailureOutcome(const UpdateState& state, const std::string& untouched);

// "Cannot open file %s" with the file name as the program gave it.
std::string CannotOpenFileMessage(const std::string& fileName);

}  // namespace mendlet
