#pragma once
// The first form's body: the command stream that rebuilds a new file from its old copy. The
// suffix index gives the longest match at each position of the new file, and a cost-aware parse
// chooses between "R" (9 bytes) and "W" runs (5 bytes plus their data).

#include <cstdint>
#include <span>
#include <string>

#include "pack/diff_stats.h"
#include "pack/suffix_index.h"

namespace mendlet::pack {

// Appends the commands that build now from old (indexed by index) to pad. Every 'R' and 'W'
// Count fits 32 bits. False when progress stopped it.
bool AppendDiffCommands(const SuffixIndex& index, std::span<const uint8_t> now, std::string& pad, DiffStats& stats,
                        const MatchProgress& progress = {});
DiffStats AppendDiffCommands(const SuffixIndex& index, std::span<const uint8_t> now, std::string& pad);

// Appends 'W' commands carrying all of now (a file built without a source).
DiffStats AppendCarriedBytes(std::span<const uint8_t> now, std::string& pad);

}  // namespace mendlet::pack
