#include "pack/suffix_index.h"

#include <divsufsort.h>

#include <algorithm>
#include <limits>
#include <new>

#include "platform/huge_pages.h"

namespace mendlet::pack {
namespace {

constexpr uint64_t kMaxIndexed = std::numeric_limits<int32_t>::max();
constexpr uint32_t kMaxCount = std::numeric_limits<uint32_t>::max();

}  // namespace

SuffixIndex::SuffixIndex(std::span<const uint8_t> old) : old_(old.first(static_cast<size_t>(std::min<uint64_t>(old.size(), kMaxIndexed)))) {
    const auto n = static_cast<int32_t>(old_.size());
    suffixes_ = std::make_unique_for_overwrite<int32_t[]>(old_.size());
    AdviseHugePages(suffixes_.get(), old_.size() * sizeof(int32_t));
    if (n > 0 && divsufsort(old_.data(), suffixes_.get(), n) != 0) throw std::bad_alloc();
    keyBytes_ = old_.size() >= (uint64_t{1} << 24) ? 3 : 2;
    const uint32_t keys = uint32_t{1} << (8 * keyBytes_);
    bucketStart_.reserve(size_t{keys} + 1);
    AdviseHugePages(bucketStart_.data(), (size_t{keys} + 1) * sizeof(uint32_t));
    bucketStart_.assign(keys + 1, static_cast<uint32_t>(n));
    // Walk backwards so that each key keeps its first suffix; then empty keys take the start
    // of the next one. Each suffix's key is a read from anywhere in the old copy: fetching a
    // few dozen ahead lets those misses overlap instead of following one another.
    constexpr uint32_t kAhead = 32;
    for (uint32_t k = static_cast<uint32_t>(n); k-- > 0;) {
        if (k >= kAhead) __builtin_prefetch(old_.data() + suffixes_[k - kAhead]);
        const auto s = static_cast<uint32_t>(suffixes_[k]);
        if (s + keyBytes_ <= old_.size()) bucketStart_[KeyAt(old_.data() + s)] = k;
        else shortRanks_.push_back(k);
    }
    for (uint32_t key = keys; key-- > 0;) bucketStart_[key] = std::min(bucketStart_[key], bucketStart_[key + 1]);
}

uint32_t SuffixIndex::KeyAt(const uint8_t* bytes) const {
    uint32_t key = 0;
    for (uint32_t i = 0; i < keyBytes_; ++i) key = key << 8 | bytes[i];
    return key;
}

Match SuffixIndex::Longest(std::span<const uint8_t> text, uint64_t hint) const {
    if (text.size() < keyBytes_ || old_.size() < keyBytes_) return {};
    const uint32_t key = KeyAt(text.data());
    // The scan asks for the next position next: its bucket's bounds are fetched meanwhile.
    if (text.size() > keyBytes_) __builtin_prefetch(&bucketStart_[KeyAt(text.data() + 1)]);
    const uint32_t lo = bucketStart_[key];
    uint32_t hi = bucketStart_[key + 1];
    while (hi > lo && std::find(shortRanks_.begin(), shortRanks_.end(), hi - 1) != shortRanks_.end()) --hi;
    if (hi == lo) return {};
    // Binary search for text's place among the suffixes of its bucket, which all share its
    // key. Every suffix between the bounds shares at least the smaller of the bounds' common
    // prefixes with text, so comparisons start there.
    int64_t below = int64_t{lo} - 1, above = hi;  // the bounds, exclusive
    uint64_t belowCommon = keyBytes_, aboveCommon = keyBytes_;
    while (above - below > 1) {
        const int64_t mid = below + (above - below) / 2;
        // Either half may come next: both of their middle entries are fetched meanwhile.
        const int64_t lowerNext = below + (mid - below) / 2, upperNext = mid + (above - mid) / 2;
        if (lowerNext > below) __builtin_prefetch(&suffixes_[static_cast<size_t>(lowerNext)]);
        if (upperNext > mid) __builtin_prefetch(&suffixes_[static_cast<size_t>(upperNext)]);
        const auto s = static_cast<uint64_t>(suffixes_[static_cast<size_t>(mid)]);
        const uint64_t start = std::min(belowCommon, aboveCommon);
        const uint64_t limit = std::min<uint64_t>(text.size(), old_.size() - s);
        const uint64_t common = start + CommonPrefix(text.data() + start, old_.data() + s + start, limit - start);
        bool suffixIsLess;
        if (common == text.size()) suffixIsLess = false;
        else if (s + common == old_.size()) suffixIsLess = true;
        else suffixIsLess = old_[static_cast<size_t>(s + common)] < text[static_cast<size_t>(common)];
        if (suffixIsLess) below = mid, belowCommon = common;
        else above = mid, aboveCommon = common;
    }
    // The longest match is one of text's two neighbours in suffix order; both were compared.
    Match best;
    auto consider = [&](int64_t k, uint64_t common) {
        if (k < int64_t{lo} || k >= int64_t{hi}) return;
        const auto s = static_cast<uint32_t>(suffixes_[static_cast<size_t>(k)]);
        const auto length = static_cast<uint32_t>(std::min<uint64_t>(common, kMaxCount));
        const auto distance = [hint](uint32_t p) { return p > hint ? p - hint : hint - p; };
        if (length > best.Length || (length == best.Length && distance(s) < distance(best.Position)))
            best = {s, length};
    };
    consider(below, belowCommon);
    consider(above, aboveCommon);
    return best;
}

}  // namespace mendlet::pack
