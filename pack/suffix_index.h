#pragma once
// The old copy's suffix array: the longest match of any text in the old copy, which both forms'
// diffs are found from.

#include <bit>
#include <cstdint>
#include <cstring>
#include <memory>
#include <span>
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

// Length of the common prefix of a and b, at most limit bytes. Inline: the first form's parse
// calls it at every position of the new file.
inline uint64_t CommonPrefix(const uint8_t* a, const uint8_t* b, uint64_t limit) {
    uint64_t n = 0;
    while (n + 8 <= limit) {
        uint64_t x, y;
        std::memcpy(&x, a + n, 8);
        std::memcpy(&y, b + n, 8);
        if (x != y) return n + static_cast<uint64_t>(std::countr_zero(x ^ y) / 8);
        n += 8;
    }
    while (n < limit && a[n] == b[n]) ++n;
    return n;
}

}  // namespace mendlet::pack
