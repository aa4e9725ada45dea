#pragma once
// Where each record's old copy comes from. A list that names every old copy whole (size and
// piece hash) lets an installed game file that hashes as its old copy stand for the disc, so
// that a disc is asked for only for what the installed game cannot give.

#include "run/run_context.h"

namespace mendlet {

// Decides each record's Source before the summary, so that the summary names only the discs
// the update will ask for. Reads every installed game file whose size is its record's old or
// new size once, whole. Without such a list, every record keeps the disc, as ever.
void FindOldCopies(RunContext& run);

// Whether the update asks for disc `disc` (1 or 2): one of its records needs its old copy.
bool NeedsDisc(const UpdateState& state, uint32_t disc);

}  // namespace mendlet
