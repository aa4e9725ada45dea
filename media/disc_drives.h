#pragma once
// CD-ROM drives and which game disc each holds, by the marker files cd01.idx and cd02.idx.

#include <cstdint>

#include "run/run_context.h"

namespace mendlet {

// Rebuilds the drive table (at most ten CD-ROM drives, in drive-letter order). False when an
// eleventh CD-ROM drive was met.
bool FindDiscDrives(RunContext& run);

// The game disc that holds a game file: disc 1 for the names of its table, disc 2 for the rest.
uint32_t DiscOf(const std::string& targetName);

// Probes every listed drive; sets DiscRoot to the first that holds disc (kDiscOne/kDiscTwo).
bool SelectDiscDrive(RunContext& run, uint32_t disc);

// Probes, and prompts "Insert CD" until the disc is found (true) or the player cancels (false;
// once a game file was changed, after saying that the update is incomplete).
bool WaitForDisc(RunContext& run, uint32_t disc);

}  // namespace mendlet
