#pragma once
// Game files that another program holds open: the game itself still running, or a scanner
// looking at a file just written. Checked before the first change, and met again during it.

#include <functional>
#include <string>

#include "run/run_context.h"

namespace mendlet {

// How long a file held for a moment (a scanner) gets before it is tried again.
inline constexpr uint32_t kInUsePause = 1000;

// True when the system's error code means another program holds the file.
bool IsInUse(uint32_t errorCode);

// Asks the player to close the program that holds path: true for Retry, false for Cancel.
bool AskToRetryInUse(RunContext& run, const std::string& path);

// Holds the game folder, every folder above it, and its Bin and Resources where the game has
// them, for the rest of the run: from here on none of them can be renamed or swapped for a
// link. Refuses (message, EndRun) a folder that is a link or cannot be held.
bool HoldGameFolders(RunContext& run);

// Before the first change of the run: holds the game's folders (HoldGameFolders), and waits
// until every game file that the update replaces or deletes can be opened for writing with no
// sharing. False, with nothing changed, when the run ends here.
bool ReadyForChanges(RunContext& run);

enum class ChangeResult { Done, Failed, Cancelled };

// Runs a replace or delete of path. One that fails because the file is in use is tried again
// after a pause, and then for as long as the player chooses Retry. error: the system's code of
// the last failed attempt.
ChangeResult ChangeGameFile(RunContext& run, const std::string& path, const std::function<bool()>& change,
                            uint32_t& error);

}  // namespace mendlet
