#include "pack/diff_form1.h"

#include <algorithm>
#include <limits>
#include <queue>
#include <stdexcept>

#include "format/pad_format.h"

namespace mendlet::pack {
namespace {

constexpr uint32_t kMaxCount = std::numeric_limits<uint32_t>::max();

// Costs in PAD bytes: an 'R' command, a 'W' command without its data.
constexpr uint32_t kReadCost = 9;
constexpr uint32_t kWriteCost = 5;
// Shorter matches never pay for an 'R': between two 'R's, 4 carried bytes cost 9 as well.
constexpr uint32_t kMinUseful = kReadCost - kWriteCost + 1;
// While the expected range still matches, a search elsewhere can hardly save a command:
// switching to a longer match later costs the same one 'R' as switching now. So the search
// runs where the range no longer pays for an 'R', and once on the way, kCheckAt bytes before
// its end, to find a range that reaches further and can become the expected one.
constexpr uint32_t kSearchBelow = kMinUseful;
constexpr uint32_t kCheckAt = 24;
// A match found by search this long becomes the range that later positions expect to continue.
constexpr uint32_t kRealignFrom = 16;
// The parse runs over windows of the new file; its arrays stay small for large files, and a
// command cut at a window's end merges with its continuation when written.
constexpr uint32_t kWindow = 1u << 20;

// Writes commands, merging a 'W' run with the one before it and an 'R' that continues the
// range of the one before it.
class CommandWriter {
public:
    CommandWriter(std::span<const uint8_t> now, std::string& pad, DiffStats& stats)
        : now_(now), pad_(pad), stats_(stats) {}
    ~CommandWriter() { Flush(); }

    void Read(uint64_t source, uint64_t length) {
        if (kind_ == 'R' && first_ + length_ == source && length_ + length <= kMaxCount) {
            length_ += length;
            return;
        }
        Flush();
        kind_ = 'R', first_ = source, length_ = length;
    }

    void Carry(uint64_t position, uint64_t length) {
        if (kind_ == 'W' && first_ + length_ == position && length_ + length <= kMaxCount) {
            length_ += length;
            return;
        }
        Flush();
        kind_ = 'W', first_ = position, length_ = length;
    }

    bool LastWasCarry() const { return kind_ == 'W'; }

private:
    void Flush() {
        if (kind_ == 'R') {
            AppendPadRead(pad_, static_cast<uint32_t>(first_), static_cast<uint32_t>(length_));
            ++stats_.ReadCommands;
            stats_.BytesFromSource += length_;
        } else if (kind_ == 'W') {
            AppendPadWrite(pad_, static_cast<uint32_t>(length_));
            pad_.append(reinterpret_cast<const char*>(now_.data() + first_), static_cast<size_t>(length_));
            ++stats_.WriteCommands;
            stats_.BytesCarried += length_;
        }
        kind_ = 0;
    }

    std::span<const uint8_t> now_;
    std::string& pad_;
    DiffStats& stats_;
    char kind_ = 0;
    uint64_t first_ = 0, length_ = 0;
};

// The match at each position of the new file, in order: the continuation of the range the
// previous positions matched when it still matches far enough, else the longest match found
// by search (the expected range wins a tie: it keeps offsets regular and compressible).
class MatchFinder {
public:
    MatchFinder(const SuffixIndex& index, std::span<const uint8_t> now) : index_(index), old_(index.Old()), now_(now) {}

    Match At(uint64_t j) {
        if (!expectedKnown_) {
            expectedLength_ = expected_ < old_.size()
                ? CommonPrefix(old_.data() + expected_, now_.data() + j, std::min(old_.size() - expected_, now_.size() - j))
                : 0;
        }
        Match result{static_cast<uint32_t>(expected_), static_cast<uint32_t>(std::min<uint64_t>(expectedLength_, kMaxCount))};
        if (expectedLength_ < kSearchBelow || expectedLength_ == kCheckAt) {
            const Match found = index_.Longest(now_.subspan(static_cast<size_t>(j)), expected_);
            if (found.Length > expectedLength_) {
                result = found;
                if (found.Length >= kRealignFrom) expected_ = found.Position, expectedLength_ = found.Length;
            }
        }
        // The next position expects the next byte of the same range; its length is one less
        // while this one matched, and must be measured afresh once it stopped matching.
        ++expected_;
        expectedKnown_ = expectedLength_ > 1;
        if (expectedKnown_) --expectedLength_;
        return result;
    }

private:
    const SuffixIndex& index_;
    std::span<const uint8_t> old_, now_;
    uint64_t expected_ = 0;
    uint64_t expectedLength_ = 0;
    bool expectedKnown_ = false;
};

// Shortest path over one window [begin, end) of the new file. Two states per position: the
// last command is an open 'W' run (one more byte costs 1), or it is not (a byte costs 6).
// An 'R' from i reaches any position up to i + length at a cost of 9.
class WindowParse {
public:
    void Run(MatchFinder& finder, uint64_t begin, uint64_t end, bool carryOpen, CommandWriter& out) {
        const auto size = static_cast<uint32_t>(end - begin);
        // Only the costs need a start value; every other entry is written before it is read.
        matches_.resize(size);
        carry_.assign(size + 1, kInfinite);
        noCarry_.assign(size + 1, kInfinite);
        readStart_.resize(size + 1);
        carryFromNoCarry_.resize(size + 1);
        baseIsCarry_.resize(size + 1);
        noCarry_[0] = 0;
        if (carryOpen) carry_[0] = 0;

        std::priority_queue<Candidate> reads;
        for (uint32_t j = 0; j <= size; ++j) {
            while (!reads.empty() && reads.top().reach < j) reads.pop();
            if (j > 0 && !reads.empty() && reads.top().cost < noCarry_[j]) {
                noCarry_[j] = reads.top().cost;
                readStart_[j] = reads.top().start;
            }
            if (j == size) break;
            const Match m = finder.At(begin + j);
            matches_[j] = m;
            const bool fromCarry = carry_[j] < noCarry_[j];
            const uint32_t base = fromCarry ? carry_[j] : noCarry_[j];
            baseIsCarry_[j] = fromCarry;
            if (m.Length >= kMinUseful) {
                const Candidate read{base + kReadCost, static_cast<uint32_t>(std::min<uint64_t>(j + uint64_t{m.Length}, size)), j};
                // Inside a match that an open candidate already covers, the new one is no better.
                if (reads.empty() || reads.top().cost > read.cost || reads.top().reach < read.reach) reads.push(read);
            }
            const uint32_t viaCarry = carry_[j] + 1, viaNew = noCarry_[j] + kWriteCost + 1;
            carry_[j + 1] = std::min(viaCarry, viaNew);
            carryFromNoCarry_[j + 1] = viaNew < viaCarry;
        }

        // Walk back from the cheaper end state, then write the commands front to back.
        steps_.clear();
        bool inCarry = carry_[size] < noCarry_[size];
        for (uint32_t j = size; j > 0;) {
            if (inCarry) {
                uint32_t i = j;
                while (i > 0) {  // a whole run of carried bytes at once
                    const bool fromNew = carryFromNoCarry_[i];
                    --i;
                    if (fromNew) break;
                }
                steps_.push_back({false, i, j - i, 0});
                inCarry = false;
                j = i;
                // The run began either at the window's start in an open run, or after a
                // non-carry state at i.
                if (j == 0) break;
            } else {
                const uint32_t i = readStart_[j];
                steps_.push_back({true, i, j - i, matches_[i].Position});
                inCarry = baseIsCarry_[i];
                j = i;
            }
        }
        for (auto it = steps_.rbegin(); it != steps_.rend(); ++it) {
            if (it->isRead) out.Read(it->source, it->length);
            else out.Carry(begin + it->start, it->length);
        }
    }

private:
    static constexpr uint32_t kInfinite = std::numeric_limits<uint32_t>::max() / 2;

    struct Candidate {
        uint32_t cost, reach, start;
        // The cheapest on top; among equals the one that reaches furthest.
        bool operator<(const Candidate& other) const {
            return cost != other.cost ? cost > other.cost : reach < other.reach;
        }
    };
    struct Step {
        bool isRead;
        uint32_t start, length;
        uint64_t source;
    };

    std::vector<Match> matches_;
    std::vector<uint32_t> carry_, noCarry_, readStart_;
    std::vector<uint8_t> carryFromNoCarry_, baseIsCarry_;
    std::vector<Step> steps_;
};

}  // namespace

bool AppendDiffCommands(const SuffixIndex& index, std::span<const uint8_t> now, std::string& pad, DiffStats& stats,
                        const MatchProgress& progress) {
    stats = {};
    CommandWriter out(now, pad, stats);
    MatchFinder finder(index, now);
    WindowParse parse;
    for (uint64_t begin = 0; begin < now.size(); begin += kWindow) {
        const uint64_t end = std::min<uint64_t>(now.size(), begin + kWindow);
        parse.Run(finder, begin, end, out.LastWasCarry(), out);
        if (progress && !progress(end)) return false;
    }
    return true;
}

DiffStats AppendDiffCommands(const SuffixIndex& index, std::span<const uint8_t> now, std::string& pad) {
    DiffStats stats;
    AppendDiffCommands(index, now, pad, stats);
    return stats;
}

DiffStats AppendCarriedBytes(std::span<const uint8_t> now, std::string& pad) {
    DiffStats stats;
    {
        CommandWriter out(now, pad, stats);
        for (uint64_t begin = 0; begin < now.size(); begin += kMaxCount)
            out.Carry(begin, std::min<uint64_t>(kMaxCount, now.size() - begin));
    }
    return stats;
}

}  // namespace mendlet::pack
