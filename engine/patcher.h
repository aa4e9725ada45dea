#pragma once
// Produces, replaces or deletes one game file from its PAD file and the old copy on the disc.

#include <cstdint>
#include <string>

#include "run/patch_record.h"
#include "run/run_context.h"

namespace mendlet {

// The refusal of a game file that is a link, or lies outside the game's held folders; the
// failure's outcome follows it.
std::string LinkedFileMessage(const std::string& path);

// 1 when the record was carried out, 0 when it failed (already reported) or was cancelled.
int ApplyPatchRecord(RunContext& run, const PatchRecord& record, uint32_t disc);

}  // namespace mendlet
