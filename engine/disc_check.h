#pragma once
// The disc in the drive against the medium's hash list, before anything is made from it.

#include <cstdint>

#include "run/patch_record.h"
#include "run/run_context.h"

namespace mendlet {

// Waits for the disc, then checks the size and fingerprint of every old copy that the list's
// kind P records read from it. False (after its own message, or a cancel) when the disc is not
// the one the update was made for; true at once, without asking for the disc, when no record
// reads its old copy from the disc or the records carry no fingerprints.
bool CheckDiscSources(RunContext& run, const PatchList& records, uint32_t disc);

}  // namespace mendlet
