#include "pack/diff_form2.h"

#include <zstd.h>

#include <algorithm>
#include <atomic>
#include <deque>
#include <exception>
#include <functional>
#include <future>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <vector>

#include "format/pad_form2.h"
#include "pack/scheduling.h"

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

// Where Percival's scan stands between two steps. It fixes every step after it, so two scans of
// the same stretch that reach the same state go on alike. The alignment is that of the range
// last begun, lastPos - lastScan.
struct ScanState {
    int64_t scan = 0, len = 0, lastScan = 0, lastPos = 0;
    bool operator==(const ScanState&) const = default;
    int64_t Offset() const { return lastPos - lastScan; }
};

// Where a scan stood at the top of its loop, now and then: another scan standing there too, in
// the same alignment, takes the same steps up to the next record, which is the pushes-th.
struct Checkpoint {
    int64_t scan, len, lastOffset;
    size_t pushes;
};
constexpr int64_t kCheckpointStep = 4096;

// A scan's records, each with the state the scan stood in after it, and its checkpoints.
struct ScanTrail {
    std::vector<RawRecord> records;
    std::vector<ScanState> states;
    std::vector<Checkpoint> checkpoints;
};

// Where a scan may go straight on to: a record another scan made from the same steps (its scan,
// len and pos), or the top of its loop further on.
struct Shortcut {
    bool record;
    int64_t scan, len, pos;
};

// What a scan asks of the scan that helps it, if any: a shortcut, and whether a state reached
// joins it (true ends the scan).
struct ScanHooks {
    std::function<std::optional<Shortcut>(int64_t scan, int64_t len, int64_t lastOffset)> shortcut;
    std::function<bool()> joined;
};

// One scan of now from state to now's end, and what it reports to.
struct ScanArgs {
    const SuffixIndex& index;
    std::span<const uint8_t> now;
    ScanState& state;  // where the scan starts, then where it stands
    ScanTrail& trail;
    const std::function<bool()>& keepOn;  // asked after each stretch: false stops the scan
    std::atomic<int64_t>& at;             // follows the scan
    std::mutex& guard;                    // held while the trail grows, so that other threads may read it
    const ScanHooks& hooks;
};

// Percival's scan, where matches end: extend a match while the bytes at the current alignment
// mostly agree, and take a new alignment where a match found elsewhere beats it by more than 8
// bytes. False when keepOn stopped it.
bool Scan(const ScanArgs& args) {
    const SuffixIndex& index = args.index;
    const std::span<const uint8_t> now = args.now;
    ScanState& st = args.state;
    ScanTrail& trail = args.trail;
    std::atomic<int64_t>& at = args.at;
    const ScanHooks& hooks = args.hooks;
    const std::span<const uint8_t> old = index.Old();
    const int64_t oldSize = static_cast<int64_t>(old.size()), to = static_cast<int64_t>(now.size());
    const auto O = [&old](int64_t i) { return old[static_cast<size_t>(i)]; };
    const auto N = [&now](int64_t i) { return now[static_cast<size_t>(i)]; };
    int64_t scan = st.scan, len = st.len, pos = 0, lastScan = st.lastScan, lastPos = st.lastPos,
            lastOffset = st.Offset();
    int64_t nextReport = scan + kProgressStep, nextCheckpoint = scan;
    while (scan < to) {
        at.store(scan, std::memory_order_relaxed);
        if (scan >= nextCheckpoint) {
            std::lock_guard lock(args.guard);
            trail.checkpoints.push_back({scan, len, lastOffset, trail.states.size()});
            nextCheckpoint = (scan / kCheckpointStep + 1) * kCheckpointStep;
        }
        const std::optional<Shortcut> jump = hooks.shortcut(scan, len, lastOffset);
        if (jump && !jump->record) {
            scan = jump->scan, len = jump->len;
            continue;
        }
        if (jump) {
            scan = jump->scan, len = jump->len, pos = jump->pos;
        } else {
            int64_t oldScore = 0;
            for (int64_t scsc = scan += len; scan < to; ++scan) {
                if (scan >= nextReport) {
                    at.store(scan, std::memory_order_relaxed);
                    if (!args.keepOn()) return false;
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
            if (len == oldScore && scan != to) continue;
        }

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
        const RawRecord record{static_cast<uint64_t>(lastScan), static_cast<uint64_t>(lenF), static_cast<uint64_t>(lastPos),
                               static_cast<uint64_t>(scan - lenB - (lastScan + lenF))};
        lastScan = scan - lenB;
        lastPos = pos - lenB;
        lastOffset = pos - scan;
        st = {scan, len, lastScan, lastPos};
        {
            std::lock_guard lock(args.guard);
            trail.records.push_back(record);
            trail.states.push_back(st);
        }
        if (hooks.joined()) return true;
    }
    at.store(to, std::memory_order_relaxed);
    return true;
}

// A stretch of a window scanned by one thread: the window's own scan from its start, or a helper
// that started afresh further on, while the scan before it was still short of there. Where that
// scan comes to stand as the helper stood, it goes on with the helper's records: they are the
// ones it would have made itself.
struct Segment {
    int64_t start = 0;
    ScanState state;
    ScanTrail trail;
    std::mutex guard;  // over trail, while the segment before reads it
    std::atomic<int64_t> at{0};
    std::atomic<bool> cancelled{false};  // the segment before went past it
    std::atomic<Segment*> helper{nullptr};  // changed under the build's lock
    bool ended = false;                  // under the build's lock
    // This segment's last record in use and, after it, the helper's record it joined at.
    std::optional<std::pair<size_t, size_t>> join;
};

}  // namespace

bool AppendForm2Diff(const SuffixIndex& index, std::span<const uint8_t> now, std::string& pad, DiffStats& stats,
                     const MatchProgress& progress, unsigned threads, uint64_t windowBytes) {
    const int64_t newSize = static_cast<int64_t>(now.size());
    const int64_t windows =
        std::max<int64_t>(1, std::min<int64_t>(kMaxWindows, newSize / static_cast<int64_t>(std::max<uint64_t>(windowBytes, 1))));
    const auto windowStart = [&](int64_t w) { return newSize * w / windows; };
    // A window's segments, its own scan first; deques keep them in place as helpers are added.
    std::vector<std::deque<Segment>> segments(static_cast<size_t>(windows));
    std::mutex lock;  // over helpers and ends
    std::atomic<bool> stop{false};
    const auto scanned = [&] {
        uint64_t done = 0;
        std::lock_guard held(lock);
        for (int64_t w = 0; w < windows; ++w) {
            uint64_t inWindow = 0;
            for (const Segment& segment : segments[static_cast<size_t>(w)])
                inWindow += static_cast<uint64_t>(segment.at.load(std::memory_order_relaxed) - segment.start);
            done += std::min<uint64_t>(inWindow, static_cast<uint64_t>(windowStart(w + 1) - windowStart(w)));
        }
        return done;
    };
    const int64_t scanners = threads == 0 ? windows : std::min<int64_t>(windows, threads);
    const bool reportHere = scanners == 1;
    const auto scanSegment = [&](int64_t w, Segment& segment) {
        const std::span<const uint8_t> window = now.first(static_cast<size_t>(windowStart(w + 1)));
        const std::function<bool()> keepOn = [&] {
            // With one scanner the scan runs on the build's thread and reports itself.
            if (reportHere && progress && !stop && !progress(scanned())) stop = true;
            return !stop.load(std::memory_order_relaxed) && !segment.cancelled.load(std::memory_order_relaxed);
        };
        ScanHooks hooks;
        hooks.shortcut = [&](int64_t scan, int64_t len, int64_t lastOffset) -> std::optional<Shortcut> {
            Segment* helper = segment.helper.load();
            if (!helper || scan < helper->start) return std::nullopt;
            std::lock_guard held(helper->guard);
            const std::vector<Checkpoint>& checkpoints = helper->trail.checkpoints;
            const auto it = std::lower_bound(checkpoints.begin(), checkpoints.end(), scan,
                                             [](const Checkpoint& c, int64_t s) { return c.scan < s; });
            if (it == checkpoints.end() || it->scan != scan || it->len != len || it->lastOffset != lastOffset)
                return std::nullopt;
            // The helper's steps from there are known up to its next record, if it made one yet.
            if (it->pushes < helper->trail.states.size()) {
                const ScanState& next = helper->trail.states[it->pushes];
                return Shortcut{true, next.scan, next.len, next.scan + next.Offset()};
            }
            const auto later = std::next(it);
            if (later == checkpoints.end() || later->pushes != it->pushes) return std::nullopt;
            return Shortcut{false, later->scan, later->len, 0};
        };
        hooks.joined = [&] {
            std::lock_guard held(lock);
            Segment* helper = segment.helper.load();
            if (!helper || segment.state.scan < helper->start) return false;
            std::lock_guard trail(helper->guard);
            const std::vector<ScanState>& states = helper->trail.states;
            const auto it = std::lower_bound(states.begin(), states.end(), segment.state.scan,
                                             [](const ScanState& s, int64_t scan) { return s.scan < scan; });
            if (it == states.end() || !(*it == segment.state)) return false;
            segment.join = {segment.trail.records.size() - 1, static_cast<size_t>(it - states.begin())};
            segment.ended = true;
            return true;
        };
        bool finished = false;
        try {
            finished = Scan({index, window, segment.state, segment.trail, keepOn, segment.at, segment.guard, hooks});
        } catch (...) {
            stop = true;
            std::lock_guard held(lock);
            segment.ended = true;
            throw;
        }
        std::lock_guard held(lock);
        segment.ended = true;
        // Past its helper without joining it, or given up: the helper's work is not needed.
        if (Segment* helper = segment.helper.load(); helper && !segment.join) helper->cancelled = true;
        if (!finished && !segment.cancelled) stop = true;
    };
    // A thread without a window of its own helps the segment with the most left to scan before
    // whatever follows it, from the middle of that stretch, if a sixteenth of a window is left.
    const int64_t leastHelp = std::max<int64_t>(static_cast<int64_t>(windowBytes / 16), 4096);
    const auto takeHelp = [&](int64_t& w) -> Segment* {
        std::lock_guard held(lock);
        Segment* best = nullptr;
        int64_t most = leastHelp, bestWindow = 0;
        for (int64_t v = 0; v < windows; ++v)
            for (Segment& segment : segments[static_cast<size_t>(v)]) {
                if (segment.ended || segment.cancelled) continue;
                const Segment* helper = segment.helper.load();
                const int64_t end = helper ? helper->start : windowStart(v + 1);
                const int64_t left = end - segment.at.load(std::memory_order_relaxed);
                if (left > most) most = left, best = &segment, bestWindow = v;
            }
        if (!best) return nullptr;
        w = bestWindow;
        Segment& helper = segments[static_cast<size_t>(w)].emplace_back();
        helper.start = best->at.load(std::memory_order_relaxed) + most / 2;
        helper.state = {helper.start, 0, helper.start, helper.start};
        helper.at = helper.start;
        helper.helper = best->helper.load();
        best->helper = &helper;
        return &helper;
    };

    std::vector<std::exception_ptr> failures;
    std::mutex failed;
    std::atomic<int64_t> next{0};
    const auto scanner = [&] {
        try {
            for (int64_t w; !stop && (w = next++) < windows;) {
                Segment* own;
                {
                    std::lock_guard held(lock);
                    own = &segments[static_cast<size_t>(w)].emplace_back();
                    own->start = windowStart(w);
                    own->state = {own->start, 0, own->start, own->start};
                    own->at = own->start;
                }
                scanSegment(w, *own);
            }
            // Only with threads to spare: helping never changes the records.
            for (int64_t w = 0; !stop && windows > 1;) {
                Segment* helper = takeHelp(w);
                if (!helper) break;
                scanSegment(w, *helper);
            }
        } catch (...) {
            std::lock_guard held(failed);
            failures.push_back(std::current_exception());
            stop = true;
        }
    };
    // One scanner runs on this thread, window after window; of several, this thread reports the
    // progress of them all, and passes on a stop.
    RunOnThreads(static_cast<size_t>(scanners), scanner, [&] {
        if (progress && !stop && !progress(scanned())) stop = true;
    });
    if (!failures.empty()) std::rethrow_exception(failures.front());
    if (stop) return false;

    Streams out;
    const std::span<const uint8_t> old = index.Old();
    for (std::deque<Segment>& window : segments) {
        const Segment* segment = &window.front();
        for (size_t first = 0;;) {
            const std::vector<RawRecord>& records = segment->trail.records;
            const size_t end = segment->join ? segment->join->first + 1 : records.size();
            for (size_t i = first; i < end; ++i) {
                const RawRecord& r = records[i];
                out.Record(old, now, r.newStart, r.diffCount, r.oldStart, r.extraCount);
            }
            if (!segment->join) break;
            first = segment->join->second + 1;
            segment = segment->helper.load();
        }
    }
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
