#pragma once
// The scan of the PAD folder into the disc-1 and disc-2 lists, and where game files live.

#include <cstdint>
#include <string>

#include "format/game_files.h"
#include "run/run_context.h"

namespace mendlet {

// Lists the PAD folder of the installed base version and files every PAD file under its disc.
// Ends the run for an unknown installed version and for the first PAD file that is refused.
void ScanPatchSet(RunContext& run);

// Reads one PAD file's header and appends its record to the list of its disc. False, after its
// own message and with the run ended, when the file cannot be opened, is shorter than its
// header, has a kind other than A, P and D, or names an unsafe target.
bool ReadPadHeader(RunContext& run, const std::string& path);

// Size of the installed game file, 0 when it cannot be opened.
int64_t InstalledSize(RunContext& run, const std::string& targetName);

}  // namespace mendlet
