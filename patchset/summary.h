#pragma once
// The space check, the progress base and the six-line summary with its navy runs.

#include "run/run_context.h"

namespace mendlet {

// Sets SizeDelta; refuses (message, EndRun) an update that does not fit on the game's drive.
void CheckFreeSpace(RunContext& run);

// TotalBytes = the sum of every TargetSize, disc-1 list first, in unsigned 32-bit arithmetic.
void SumTotalBytes(RunContext& run);

// Writes the summary into Status and colours its highlighted runs navy, in batches.
void ComposeSummary(RunContext& run);

// Colours every pending span, in the order recorded, and empties the pending list.
void ApplyHighlights(RunContext& run, Rgb colour);

}  // namespace mendlet
