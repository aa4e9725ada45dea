#pragma once
// The second form's body: approximate matches found in the manner of bsdiff, each stored as
// the byte-wise difference from the old copy, and the bytes no match covers; controls,
// differences and new bytes packed with zstd in streams of their own.

#include <cstdint>
#include <span>
#include <string>

#include "pack/matcher.h"

namespace mendlet::pack {

// Appends the body (after the header) that builds now from old, indexed by index.
// ReadCommands and BytesFromSource count the difference ranges, WriteCommands and
// BytesCarried the new bytes. progress hears of the new bytes scanned so far; false when it
// stopped the work, leaving the body unfinished.
bool AppendForm2Diff(const SuffixIndex& index, std::span<const uint8_t> now, std::string& pad, DiffStats& stats,
                     const MatchProgress& progress = {});
DiffStats AppendForm2Diff(const SuffixIndex& index, std::span<const uint8_t> now, std::string& pad);

// Appends a body that carries all of now (a file built without a source).
DiffStats AppendForm2Carried(std::span<const uint8_t> now, std::string& pad);

}  // namespace mendlet::pack
