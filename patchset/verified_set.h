#pragma once
// The patch set against the medium's hash list, before anything changes.

#include "run/run_context.h"

namespace mendlet {

// When the medium has a hash list: every PAD file of the scanned folder must be listed and
// match it, and every file the list names in that folder must be there; then each record
// learns what it must produce and read. Any mismatch ends the run. Without a list, nothing
// is checked.
void VerifyPatchSet(RunContext& run);

}  // namespace mendlet
