#pragma once
// Finds the command stream that rebuilds a new file from its old copy: a suffix array of the
// old copy gives the longest match at each position of the new file, and a cost-aware parse
// chooses between "R" (9 bytes) and "W" runs (5 bytes plus their data).

#include <cstdint>
#include <functional>
#include <memory>
#include <span>
#include <string>
#include <vector>

namespace mendlet::pack {

struct Match {
    uint32_t Position = 0;  // in the old copy
    uint32_t Length = 0;
};

// The old copy's suffix array. Only the first 2^31 - 1 bytes take part in matches (the
// suffix array holds 32-bit positions); commands still may name any byte by copying.
class SuffixIndex {
public:
    explicit SuffixIndex(std::span<const uint8_t> old);

    // The longest prefix of text found in the old copy; among equal lengths the neighbour in
    // suffix order closer to hint.
    Match Longest(std::span<const uint8_t> text, uint64_t hint) const;

    std::span<const uint8_t> Old() const { return old_; }

private:
    std::span<const uint8_t> old_;
    std::unique_ptr<int32_t[]> suffixes_;  // not zero-filled first: the sort writes every entry
    // Suffixes are bucketed by their first keyBytes_ bytes (3 for large files, where the
    // table's 64 MiB is small beside the suffix array, else 2): bucketStart_[k] is the first
    // suffix with a key of k or more, so [bucketStart_[k], bucketStart_[k + 1]) holds key k,
    // save for the few suffixes shorter than a key, which sort at a range's end.
    uint32_t keyBytes_ = 2;
    std::vector<uint32_t> bucketStart_;
    // Where those few shorter suffixes stand in suffix order: known here, a search need not
    // fetch a range's last entry to see whether it is one.
    std::vector<uint32_t> shortRanks_;
    uint32_t KeyAt(const uint8_t* bytes) const;
};

struct DiffStats {
    uint64_t ReadCommands = 0;
    uint64_t WriteCommands = 0;
    uint64_t BytesFromSource = 0;
    uint64_t BytesCarried = 0;
};

// Called after each stretch of the new file with the bytes of it done so far; false stops
// the work, leaving the commands unfinished.
using MatchProgress = std::function<bool(uint64_t bytesDone)>;

// Appends the commands that build now from old (indexed by index) to pad. Every 'R' and 'W'
// Count fits 32 bits. False when progress stopped it.
bool AppendDiffCommands(const SuffixIndex& index, std::span<const uint8_t> now, std::string& pad, DiffStats& stats,
                        const MatchProgress& progress = {});
DiffStats AppendDiffCommands(const SuffixIndex& index, std::span<const uint8_t> now, std::string& pad);

// Appends 'W' commands carrying all of now (a file built without a source).
DiffStats AppendCarriedBytes(std::span<const uint8_t> now, std::string& pad);

}  // namespace mendlet::pack
