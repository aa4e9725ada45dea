#pragma once
// Produces, replaces or deletes one game file from its PAD file and the old copy on the disc.

#include <cstdint>

#include "run/patch_record.h"
#include "run/run_context.h"

namespace mendlet {

// 1 when the record was carried out, 0 when it failed (already reported) or was cancelled.
int ApplyPatchRecord(RunContext& run, const PatchRecord& record, uint32_t disc);

}  // namespace mendlet
