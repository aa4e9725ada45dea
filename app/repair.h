#pragma once
// Checking a game that already carries this update, and rebuilding its damaged or missing files
// from the player's own discs: the update's files from their PAD files, the unchanged ones copied.

#include "run/run_context.h"

namespace mendlet {

// Whether the installation, refused by the gate, can be checked and repaired instead: it carries
// this very update, the medium lists the game's files, and its base has a PAD folder.
bool CanRepair(const UpdateState& state);

// Asks the player; on Yes checks every listed game file on the progress screen, rebuilds those
// that are damaged or missing, and reports them in a box. Writes nothing to an intact game and
// never writes the record. Ends the run.
void RepairFlow(RunContext& run);

}  // namespace mendlet
