#pragma once
// The flows of a run: starting (before the notice is shown), preparing (when the summary
// screen becomes active) and applying (its Ok). Each stops at once when the run is ending.

#include "run/run_context.h"

namespace mendlet {

// Reads the medium's control files and checks them against its hash list; a refused medium
// ends the run before anything is shown.
void StartingFlow(RunContext& run);
void PreparingFlow(RunContext& run);
void ApplyingFlow(RunContext& run);

}  // namespace mendlet
