/*
 * Checks a built PAD file by applying it. Verify first compares the header's fields with the
 * change asked for, then runs the engine with a target stream that stores nothing and holds the
 * writes against the expected bytes. The first problem found comes back as text; an empty text
 * means none.
 */
#include "pack/verify_pad.h"

#include <cstring>

#include "apply/pad_apply.h"
#include "format/pad_format.h"
#include "pack/medium.h"
#include "platform/span_stream.h"

namespace mendlet::pack {
namespace {

// The engine's output, compared with the new file as it comes instead of gathered: a large file
// would otherwise cost a second copy of itself in fresh memory.
class ComparingStream final : public FileStream {
public:
    explicit ComparingStream(std::span<const uint8_t> expected) : expected_(expected) {}

    bool Read(void*, uint32_t, uint32_t& got) override {
        got = 0;
        return false;
    }
    bool Write(const void* buffer, uint32_t size, uint32_t& put) override {
        // The position is tested first so that the subtraction cannot wrap. With 10 bytes expected
        // and 8 written, a write of 4 exceeds the 2 left and counts as a difference.
        if (!moved_ && position_ <= expected_.size() && size <= expected_.size() - position_) {
            differs_ = differs_ || std::memcmp(expected_.data() + position_, buffer, size) != 0;
        } else {
            differs_ = true;
        }
        position_ += size;
        put = size;
        // Success is reported even after a difference, so the engine can go on and Matches gives
        // the verdict.
        return true;
    }
    int64_t SeekFromStart(int64_t position) override {
        // The seek is only noted: position_ stays the count of bytes written, and any seek at all
        // makes Matches false.
        moved_ = true;
        return position;
    }
    int64_t SeekToEnd() override {
        moved_ = true;
        return static_cast<int64_t>(position_);
    }
    bool SetLastWriteDosTime(uint32_t) override { return true; }
    bool Flush() override { return true; }

    // Whether exactly the expected bytes were written, front to back.
    bool Matches() const { return !differs_ && !moved_ && position_ == expected_.size(); }

private:
    std::span<const uint8_t> expected_;
    uint64_t position_ = 0;
    bool differs_ = false;
    bool moved_ = false;
};

}  // namespace

std::string Verify(std::span<const uint8_t> pad, const FileChange& change, std::span<const uint8_t> old,
                   std::span<const uint8_t> expected) {
    SpanStream padStream(pad);
    PadHeader header;
    if (ReadPadHeaderFields(padStream, header) != PadRead::Ok) return "its header is cut short";
    if (header.Kind != change.Kind) return "kind " + KindText(header.Kind) + ", expected " + KindText(change.Kind);
    if (header.Name != change.Name) return "it names " + header.Name + ", expected " + change.Name;
    // A deletion has no contents to rebuild, so sizes, times and the engine are left out.
    if (change.Kind == kKindDelete) return "";
    if (header.TargetSize != expected.size())
        return "TargetSize " + std::to_string(header.TargetSize) + ", the new file has " + std::to_string(expected.size());
    if (header.FileTime != change.FileTime)
        return "FileTime " + DosTimeText(header.FileTime) + ", the new file's is " + DosTimeText(change.FileTime);
    // Reading the header moved the stream; the engine is given the file from its start.
    padStream.SeekFromStart(0);
    ComparingStream target(expected);
    // Only a patch reads an old copy.
    SpanStream source(old);
    const PadOutcome outcome = ApplyPadStream(padStream, change.Kind == kKindPatch ? &source : nullptr, target, nullptr);
    switch (outcome) {
        case PadOutcome::Done: break;
        case PadOutcome::BadCommand: return "the engine met a byte that is no command";
        case PadOutcome::PadDamaged: return "the engine found it damaged";
        case PadOutcome::SourceShort: return "it reads past the end of the old copy";
        case PadOutcome::WriteFailed: return "the engine could not write";
    }
    // Done says only that the engine ran through; short, long or different output shows here.
    if (!target.Matches()) return "the engine's result differs from the new file";
    return "";
}

}  // namespace mendlet::pack
