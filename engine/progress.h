#pragma once
// The progress bar whenever its position moves; elapsed and remaining time about once a second.

#include <cstdint>

#include "run/run_context.h"

namespace mendlet {

void ReportProgress(RunContext& run, uint32_t bytes);

}  // namespace mendlet
