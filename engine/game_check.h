#pragma once
// Checking the installed game's files against the medium's list, as a repair begins.

#include <vector>

#include "engine/patcher.h"
#include "format/hash_list.h"
#include "run/run_context.h"

namespace mendlet {

// How each of the files stands, in their order: every file is read whole (when its size is
// right), its name on the progress screen's file label ("Checking NAME") and its bytes on the
// bar, as state.TotalBytes and DoneBytes count them.
std::vector<ListedFile> CheckGameFiles(RunContext& run, const std::vector<HashEntry>& files);

}  // namespace mendlet
