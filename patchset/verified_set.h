#pragma once
// The medium against its hash list, before anything changes: its control files before the
// notice is shown, its PAD files while the summary is prepared.

#include "run/run_context.h"

namespace mendlet {

// Reads the manifest and the notice, once, into the state, and the hash list when there is
// one. A program built with the publisher's key refuses a medium whose list is missing, of the
// old version, unsigned or signed otherwise. With a list, the control files must be as it
// says, and the manifest's fields as its header says. Any refusal ends the run.
void VerifyMedium(RunContext& run);

// When the medium has a hash list: every PAD file of the scanned folder must be listed and
// match it, its header must say what its entry says, and every file the list names in that
// folder must be there; then each record learns what it must produce and read. Any mismatch
// ends the run. Without a list, nothing is checked.
void VerifyPatchSet(RunContext& run);

}  // namespace mendlet
