#pragma once
// The second form's body: approximate matches found in the manner of bsdiff, each stored as
// the byte-wise difference from the old copy, and the bytes no match covers; controls,
// differences and new bytes packed with zstd in streams of their own.

#include <cstdint>
#include <span>
#include <string>

#include "pack/diff_stats.h"
#include "pack/suffix_index.h"

namespace mendlet::pack {

// A new file of at least two windows is scanned in up to four windows, one thread each unless
// fewer threads are allowed; a thread whose window is done helps the slowest. The windows depend
// on the file's size only, and helping never changes a record, so the same inputs give the same
// PAD file on any machine and with any number of threads.
inline constexpr uint64_t kForm2WindowBytes = uint64_t{16} << 20;

// Appends the body (after the header) that builds now from old, indexed by index.
// ReadCommands and BytesFromSource count the difference ranges, WriteCommands and
// BytesCarried the new bytes. progress hears of the new bytes scanned so far; false when it
// stopped the work, leaving the body unfinished. threads: at most this many scan at once, 0 for
// one per window. windowBytes: the least window (for tests).
bool AppendForm2Diff(const SuffixIndex& index, std::span<const uint8_t> now, std::string& pad, DiffStats& stats,
                     const MatchProgress& progress = {}, unsigned threads = 0,
                     uint64_t windowBytes = kForm2WindowBytes);
DiffStats AppendForm2Diff(const SuffixIndex& index, std::span<const uint8_t> now, std::string& pad);

// Appends a body that carries all of now (a file built without a source).
DiffStats AppendForm2Carried(std::span<const uint8_t> now, std::string& pad);

}  // namespace mendlet::pack
