#pragma once
// The two flows of a run: preparing (when the summary screen becomes active) and applying
// (its Ok). Each stops at once when the run is ending.

#include "run/run_context.h"

namespace mendlet {

void PreparingFlow(RunContext& run);
void ApplyingFlow(RunContext& run);

}  // namespace mendlet
