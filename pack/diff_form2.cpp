#include "pack/diff_form2.h"

#include <zstd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <exception>
#include <functional>
#include <future>
#include <stdexcept>
#include <system_error>
#include <thread>
#include <vector>

#include "format/pad_form2.h"

namespace mendlet::pack {
namespace {

// zstd's strongest level that keeps to the window the updater accepts.
constexpr int kLevel = 19;

// How often, in new bytes scanned, the scan reports its progress and may be stopped.
constexpr int64_t kProgressStep = int64_t{1} << 20;

// The scan is most of a large file's build: its windows run at once.
constexpr int64_t kMaxWindows = 4;

// One record as the scan finds it: diffCount bytes from the old copy at oldStart, added to the
// differences, then extraCount new bytes.
struct RawRecord {
    uint64_t newStart, diffCount, oldStart, extraCount;
};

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
    std::string controls, extra;
    DifferenceStreams differences;
    unsigned borrow = 0;      // out of the run's last byte
    uint64_t oldAt = 0;  // where the last record's range of the old copy ended
    DiffStats stats;

    void Record(std::span<const uint8_t> old, std::span<const uint8_t> now, uint64_t newStart, uint64_t diffCount,
                uint64_t oldStart, uint64_t extraCount) {
        AppendVarint(controls, diffCount);
        AppendVarint(controls, ZigZag(static_cast<int64_t>(oldStart) - static_cast<int64_t>(oldAt)));
        AppendVarint(controls, extraCount);
        // Each run of changed bytes is stored as the difference of two little-endian numbers,
        // which the updater adds back with carries.
        for (uint64_t i = 0; i < diffCount; ++i) {
            const unsigned n = now[static_cast<size_t>(newStart + i)], o = old[static_cast<size_t>(oldStart + i)];
            if (n == o) {
                differences.Keep();
                borrow = 0;
                continue;
            }
            differences.Add(static_cast<uint8_t>(n - o - borrow));
            borrow = n < o + borrow;
        }
        extra.append(reinterpret_cast<const char*>(now.data() + newStart + diffCount), static_cast<size_t>(extraCount));
        oldAt = oldStart + diffCount;
        if (diffCount > 0) ++stats.ReadCommands, stats.BytesFromSource += diffCount;
        if (extraCount > 0) ++stats.WriteCommands, stats.BytesCarried += extraCount;
    }

    // apart: each stream is packed on a thread of its own, as a large file's last seconds are
    // mostly zstd's; otherwise one after the other on this thread. The bytes are the same.
    DiffStats AppendTo(std::string& pad, bool apart = false) {
        differences.Finish();
        const std::string* raw[kPadForm2Streams] = {&controls, &differences.zeros, &differences.runs,
                                                    &differences.bytes, &extra};
        // Without a thread to be had, a stream is packed when asked for. A future of a thread
        // waits for it when destroyed, so no thread outlives the streams, failure or not.
        std::future<std::string> packing[kPadForm2Streams];
        if (apart)
            for (uint32_t i = 0; i < kPadForm2Streams; ++i)
                packing[i] = std::async(std::launch::async | std::launch::deferred, Packed, std::cref(*raw[i]));
        std::string packed[kPadForm2Streams];
        for (uint32_t i = 0; i < kPadForm2Streams; ++i) packed[i] = apart ? packing[i].get() : Packed(*raw[i]);
        PadForm2Sizes sizes;
        for (uint32_t i = 0; i < kPadForm2Streams; ++i) sizes.Packed[i] = packed[i].size();
        AppendPadForm2Prefix(pad, sizes);
        for (const std::string& stream : packed) pad += stream;
        return stats;
    }
};

}  // namespace

namespace {

// Percival's scan of now[from, to): extend a match while the bytes at the current alignment
// mostly agree, and take a new alignment where a match found elsewhere beats it by more than 8
// bytes. Matches end at to, so that windows scanned apart join without overlap. done counts
// the bytes scanned; keepOn, asked after each stretch, stops the scan with false.
bool ScanWindow(const SuffixIndex& index, std::span<const uint8_t> now, int64_t from, int64_t to,
                std::vector<RawRecord>& records, std::atomic<uint64_t>& done, const std::function<bool()>& keepOn) {
    const std::span<const uint8_t> old = index.Old();
    const int64_t oldSize = static_cast<int64_t>(old.size());
    const auto O = [&old](int64_t i) { return old[static_cast<size_t>(i)]; };
    const auto N = [&now](int64_t i) { return now[static_cast<size_t>(i)]; };
    int64_t scan = from, len = 0, pos = 0, lastScan = from, lastPos = from, lastOffset = 0;
    int64_t nextReport = from + kProgressStep;
    while (scan < to) {
        int64_t oldScore = 0;
        for (int64_t scsc = scan += len; scan < to; ++scan) {
            if (scan >= nextReport) {
                done.store(static_cast<uint64_t>(scan - from), std::memory_order_relaxed);
                if (!keepOn()) return false;
                nextReport = scan + kProgressStep;
            }
            const Match m = index.Longest(now.subspan(static_cast<size_t>(scan), static_cast<size_t>(to - scan)),
                                          static_cast<uint64_t>(scan + lastOffset));
            len = m.Length;
            pos = m.Position;
            for (; scsc < scan + len; ++scsc)
                if (scsc + lastOffset >= 0 && scsc + lastOffset < oldSize && O(scsc + lastOffset) == N(scsc)) ++oldScore;
            if ((len == oldScore && len != 0) || len > oldScore + 8) break;
            if (scan + lastOffset >= 0 && scan + lastOffset < oldSize && O(scan + lastOffset) == N(scan)) --oldScore;
        }
        if (len == oldScore && scan != to) continue;

        // How far the last alignment carries forwards, and the new one backwards.
        int64_t lenF = 0;
        for (int64_t i = 0, s = 0, best = 0; lastScan + i < scan && lastPos + i < oldSize;) {
            if (O(lastPos + i) == N(lastScan + i)) ++s;
            ++i;
            if (s * 2 - i > best * 2 - lenF) best = s, lenF = i;
        }
        int64_t lenB = 0;
        if (scan < to) {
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
        records.push_back({static_cast<uint64_t>(lastScan), static_cast<uint64_t>(lenF), static_cast<uint64_t>(lastPos),
                           static_cast<uint64_t>(scan - lenB - (lastScan + lenF))});
        lastScan = scan - lenB;
        lastPos = pos - lenB;
        lastOffset = pos - scan;
    }
    done.store(static_cast<uint64_t>(to - from), std::memory_order_relaxed);
    return true;
}

}  // namespace

bool AppendForm2Diff(const SuffixIndex& index, std::span<const uint8_t> now, std::string& pad, DiffStats& stats,
                     const MatchProgress& progress, unsigned threads, uint64_t windowBytes) {
    const int64_t newSize = static_cast<int64_t>(now.size());
    const int64_t windows =
        std::max<int64_t>(1, std::min<int64_t>(kMaxWindows, newSize / static_cast<int64_t>(std::max<uint64_t>(windowBytes, 1))));
    struct Window {
        std::vector<RawRecord> records;
        std::atomic<uint64_t> done{0};
        std::exception_ptr failure;
        bool finished = false;
    };
    std::vector<Window> scans(static_cast<size_t>(windows));
    std::atomic<bool> stop{false};
    const auto scanned = [&scans] {
        uint64_t done = 0;
        for (const Window& window : scans) done += window.done.load(std::memory_order_relaxed);
        return done;
    };
    const auto scanOne = [&](int64_t w, const std::function<bool()>& keepOn) {
        Window& window = scans[static_cast<size_t>(w)];
        try {
            window.finished = ScanWindow(index, now, newSize * w / windows, newSize * (w + 1) / windows, window.records,
                                         window.done, keepOn);
        } catch (...) {
            window.failure = std::current_exception();
            stop = true;
        }
        if (!window.finished) stop = true;
    };
    const int64_t scanners = threads == 0 ? windows : std::min<int64_t>(windows, threads);
    if (scanners == 1) {  // on this thread, window after window, reporting as it goes
        const std::function<bool()> keepOn = [&] { return !progress || progress(scanned()); };
        for (int64_t w = 0; w < windows && !stop; ++w) scanOne(w, keepOn);
    } else {
        // Each thread takes the next window not yet taken.
        std::atomic<int64_t> next{0}, running{0};
        const std::function<bool()> untilStopped = [&stop] { return !stop.load(std::memory_order_relaxed); };
        const auto scanner = [&] {
            for (int64_t w; !stop && (w = next++) < windows;) scanOne(w, untilStopped);
            --running;
        };
        std::vector<std::thread> pool;
        for (int64_t t = 0; t < scanners; ++t) {
            ++running;
            try {
                pool.emplace_back(scanner);
            } catch (const std::system_error&) {  // no thread to be had: the others take its windows
                --running;
            }
        }
        if (pool.empty()) {
            ++running;
            scanner();
        }
        // This thread reports the progress of them all, and passes on a stop.
        while (running > 0) {
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
            if (progress && !stop && !progress(scanned())) stop = true;
        }
        for (std::thread& thread : pool) thread.join();
    }
    for (const Window& window : scans)
        if (window.failure) std::rethrow_exception(window.failure);
    for (const Window& window : scans)
        if (!window.finished) return false;

    Streams out;
    const std::span<const uint8_t> old = index.Old();
    for (const Window& window : scans)
        for (const RawRecord& r : window.records) out.Record(old, now, r.newStart, r.diffCount, r.oldStart, r.extraCount);
    stats = out.AppendTo(pad, scanners > 1);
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
