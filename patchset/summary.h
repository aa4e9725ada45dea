#pragma once
// The space check, the progress base and the six-line summary with its navy runs.

#include <cstdint>
#include <string>
#include <vector>

#include "run/run_context.h"

namespace mendlet {

// One line of the summary and its highlighted runs, positions counted within the line.
struct SummaryLine {
    std::string Text;
    std::vector<HighlightSpan> Runs;
};

// Sets SizeDelta; refuses (message, EndRun) an update that does not fit on the game's drive.
void CheckFreeSpace(RunContext& run);

// TotalBytes = the sum of every TargetSize, disc-1 list first, in unsigned 32-bit arithmetic.
void SumTotalBytes(RunContext& run);

// The six lines of the summary from the state, with SizeDelta as it is to be shown.
std::vector<SummaryLine> SummaryLines(const UpdateState& state);

// Writes the summary into Status and colours its highlighted runs navy, a batch per line.
void ComposeSummary(RunContext& run);

// Appends the lines to status (the last one replaces the empty line after the final break)
// and colours each line's runs through the pending list as soon as the line is in place.
void WriteSummary(StatusText& status, const std::vector<SummaryLine>& lines, std::vector<HighlightSpan>& pending,
                  Rgb colour);

// Colours every pending span, in the order recorded, and empties the pending list.
void ApplyHighlights(RunContext& run, Rgb colour);
void ApplyHighlights(StatusText& status, std::vector<HighlightSpan>& pending, Rgb colour);

}  // namespace mendlet
