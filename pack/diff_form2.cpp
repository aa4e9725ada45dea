#include "pack/diff_form2.h"

#include <zstd.h>

#include <stdexcept>

#include "format/pad_form2.h"

namespace mendlet::pack {
namespace {

// zstd's strongest level that keeps to the window the updater accepts.
constexpr int kLevel = 19;

// How often, in new bytes scanned, the scan reports its progress and may be stopped.
constexpr int64_t kProgressStep = int64_t{1} << 20;

std::string Packed(const std::string& raw) {
    std::string packed;
    if (raw.empty()) return packed;  // an empty stream is no frame at all
    ZSTD_CCtx* context = ZSTD_createCCtx();
    if (!context) throw std::bad_alloc();
    size_t r = ZSTD_CCtx_setParameter(context, ZSTD_c_compressionLevel, kLevel);
    if (!ZSTD_isError(r)) r = ZSTD_CCtx_setParameter(context, ZSTD_c_windowLog, kPadForm2WindowLog);
    // A damaged disc then shows as a damaged PAD file rather than as other bytes.
    if (!ZSTD_isError(r)) r = ZSTD_CCtx_setParameter(context, ZSTD_c_checksumFlag, 1);
    if (!ZSTD_isError(r)) {
        packed.resize(ZSTD_compressBound(raw.size()));
        r = ZSTD_compress2(context, packed.data(), packed.size(), raw.data(), raw.size());
    }
    ZSTD_freeCCtx(context);
    if (ZSTD_isError(r)) throw std::runtime_error(std::string("zstd: ") + ZSTD_getErrorName(r));
    packed.resize(r);
    return packed;
}

struct Streams {
    std::string controls, differences, extra;
    uint64_t oldAt = 0;  // where the last record's range of the old copy ended
    DiffStats stats;

    void Record(std::span<const uint8_t> old, std::span<const uint8_t> now, uint64_t newStart, uint64_t diffCount,
                uint64_t oldStart, uint64_t extraCount) {
        AppendVarint(controls, diffCount);
        AppendVarint(controls, ZigZag(static_cast<int64_t>(oldStart) - static_cast<int64_t>(oldAt)));
        AppendVarint(controls, extraCount);
        for (uint64_t i = 0; i < diffCount; ++i)
            differences += static_cast<char>(
                static_cast<uint8_t>(now[static_cast<size_t>(newStart + i)] - old[static_cast<size_t>(oldStart + i)]));
        extra.append(reinterpret_cast<const char*>(now.data() + newStart + diffCount), static_cast<size_t>(extraCount));
        oldAt = oldStart + diffCount;
        if (diffCount > 0) ++stats.ReadCommands, stats.BytesFromSource += diffCount;
        if (extraCount > 0) ++stats.WriteCommands, stats.BytesCarried += extraCount;
    }

    DiffStats AppendTo(std::string& pad) {
        std::string zeros, runs, bytes;
        SplitDifferences(differences, zeros, runs, bytes);
        differences.clear();
        differences.shrink_to_fit();
        const std::string packed[kPadForm2Streams] = {Packed(controls), Packed(zeros), Packed(runs), Packed(bytes),
                                                      Packed(extra)};
        PadForm2Sizes sizes;
        for (uint32_t i = 0; i < kPadForm2Streams; ++i) sizes.Packed[i] = packed[i].size();
        AppendPadForm2Prefix(pad, sizes);
        for (const std::string& stream : packed) pad += stream;
        return stats;
    }
};

}  // namespace

bool AppendForm2Diff(const SuffixIndex& index, std::span<const uint8_t> now, std::string& pad, DiffStats& stats,
                     const MatchProgress& progress) {
    const std::span<const uint8_t> old = index.Old();
    const int64_t oldSize = static_cast<int64_t>(old.size()), newSize = static_cast<int64_t>(now.size());
    Streams out;
    const auto O = [&old](int64_t i) { return old[static_cast<size_t>(i)]; };
    const auto N = [&now](int64_t i) { return now[static_cast<size_t>(i)]; };
    // Percival's scan: extend a match while the bytes at the current alignment mostly agree,
    // and take a new alignment where a match found elsewhere beats it by more than 8 bytes.
    int64_t scan = 0, len = 0, pos = 0, lastScan = 0, lastPos = 0, lastOffset = 0;
    int64_t nextReport = kProgressStep;
    while (scan < newSize) {
        int64_t oldScore = 0;
        for (int64_t scsc = scan += len; scan < newSize; ++scan) {
            if (progress && scan >= nextReport) {
                if (!progress(static_cast<uint64_t>(scan))) return false;
                nextReport = scan + kProgressStep;
            }
            const Match m = index.Longest(now.subspan(static_cast<size_t>(scan)), static_cast<uint64_t>(scan + lastOffset));
            len = m.Length;
            pos = m.Position;
            for (; scsc < scan + len; ++scsc)
                if (scsc + lastOffset >= 0 && scsc + lastOffset < oldSize && O(scsc + lastOffset) == N(scsc)) ++oldScore;
            if ((len == oldScore && len != 0) || len > oldScore + 8) break;
            if (scan + lastOffset >= 0 && scan + lastOffset < oldSize && O(scan + lastOffset) == N(scan)) --oldScore;
        }
        if (len == oldScore && scan != newSize) continue;

        // How far the last alignment carries forwards, and the new one backwards.
        int64_t lenF = 0;
        for (int64_t i = 0, s = 0, best = 0; lastScan + i < scan && lastPos + i < oldSize;) {
            if (O(lastPos + i) == N(lastScan + i)) ++s;
            ++i;
            if (s * 2 - i > best * 2 - lenF) best = s, lenF = i;
        }
        int64_t lenB = 0;
        if (scan < newSize) {
            for (int64_t i = 1, s = 0, best = 0; scan >= lastScan + i && pos >= i; ++i) {
                if (O(pos - i) == N(scan - i)) ++s;
                if (s * 2 - i > best * 2 - lenB) best = s, lenB = i;
            }
        }
        if (lastScan + lenF > scan - lenB) {  // they overlap: split where it pays best
            const int64_t overlap = lastScan + lenF - (scan - lenB);
            int64_t lenS = 0;
            for (int64_t i = 0, s = 0, best = 0; i < overlap; ++i) {
                if (N(lastScan + lenF - overlap + i) == O(lastPos + lenF - overlap + i)) ++s;
                if (N(scan - lenB + i) == O(pos - lenB + i)) --s;
                if (s > best) best = s, lenS = i + 1;
            }
            lenF += lenS - overlap;
            lenB -= lenS;
        }
        out.Record(old, now, static_cast<uint64_t>(lastScan), static_cast<uint64_t>(lenF), static_cast<uint64_t>(lastPos),
                   static_cast<uint64_t>(scan - lenB - (lastScan + lenF)));
        lastScan = scan - lenB;
        lastPos = pos - lenB;
        lastOffset = pos - scan;
    }
    stats = out.AppendTo(pad);
    return !progress || progress(now.size());
}

DiffStats AppendForm2Diff(const SuffixIndex& index, std::span<const uint8_t> now, std::string& pad) {
    DiffStats stats;
    AppendForm2Diff(index, now, pad, stats);
    return stats;
}

DiffStats AppendForm2Carried(std::span<const uint8_t> now, std::string& pad) {
    Streams out;
    if (!now.empty()) out.Record({}, now, 0, 0, 0, now.size());
    return out.AppendTo(pad);
}

}  // namespace mendlet::pack
