#include "engine/pad_apply.h"

#include <cstring>
#include <memory>
#include <vector>

#include "patchset/pad_format.h"
#include "platform/buffered_reader.h"
#include "platform/exact_read.h"

namespace mendlet {
namespace {

// Real updates are mostly commands of a few dozen bytes: every buffer here exists so that such
// a command costs no system call of its own.
constexpr uint32_t kPadBufferSize = 1u << 20;
constexpr uint32_t kWindowSize = 4u << 20;
constexpr uint32_t kBlockSize = 1u << 20;  // produced bytes are written in blocks of at most this size

// The old copy, read through a window: a range inside it costs no seek and no read.
class SourceWindow {
public:
    explicit SourceWindow(FileStream& from) : from_(from) {}

    // size bytes from offset into out; false when the source cannot give them all.
    bool Copy(uint64_t offset, uint8_t* out, uint32_t size) {
        if (offset >= start_ && offset + size <= start_ + filled_) {
            std::memcpy(out, window_.get() + (offset - start_), size);
            return true;
        }
        return CopySlow(offset, out, size);
    }

private:
    bool CopySlow(uint64_t offset, uint8_t* out, uint32_t size) {
        while (size > 0) {
            if (offset < start_ || offset >= start_ + filled_) {
                if (!Fill(offset)) return false;
            }
            uint64_t available = start_ + filled_ - offset;
            uint32_t n = available < size ? static_cast<uint32_t>(available) : size;
            std::memcpy(out, window_.get() + (offset - start_), n);
            out += n;
            offset += n;
            size -= n;
        }
        return true;
    }

    // Moves the window so that it starts at offset and holds as much as the source has there.
    bool Fill(uint64_t offset) {
        if (!window_) window_ = std::make_unique_for_overwrite<uint8_t[]>(kWindowSize);
        filled_ = 0;
        start_ = offset;
        if (offset != position_) {
            position_ = kUnknown;
            if (from_.SeekFromStart(static_cast<int64_t>(offset)) != static_cast<int64_t>(offset)) return false;
        }
        uint32_t got = 0;
        while (got < kWindowSize) {
            uint32_t n = 0;
            if (!from_.Read(window_.get() + got, kWindowSize - got, n) || n > kWindowSize - got) return false;
            if (n == 0) break;
            got += n;
        }
        filled_ = got;
        position_ = offset + got;
        return got > 0;  // nothing at all there: the source is shorter than asked for
    }

    static constexpr uint64_t kUnknown = ~uint64_t{0};
    FileStream& from_;
    std::unique_ptr<uint8_t[]> window_;
    uint64_t start_ = 0;
    uint32_t filled_ = 0;
    uint64_t position_ = kUnknown;  // where the stream stands, when known
};

// Gathers the produced bytes and writes them in blocks. A block holds whole chunks only, and
// each chunk is reported once the write of its block has succeeded: progress counts written
// bytes, in the chunks and order in which they were produced.
class Output {
public:
    Output(FileStream& target, const ChunkReport& onChunk)
        : target_(target), onChunk_(onChunk), block_(std::make_unique_for_overwrite<uint8_t[]>(kBlockSize)) {
        chunks_.reserve(kBlockSize / 64);
    }

    // Room for the next chunk of size bytes, after writing out the block if the chunk does not
    // fit in it; null when that write failed.
    uint8_t* Reserve(uint32_t size) {
        if (used_ + size > kBlockSize && !Flush()) return nullptr;
        return block_.get() + used_;
    }
    // The chunk is in place.
    void Commit(uint32_t size) {
        used_ += size;
        chunks_.push_back(size);
    }

    bool Flush() {
        if (used_ == 0) return true;
        uint32_t put = 0;
        bool ok = target_.Write(block_.get(), used_, put) && put == used_;
        used_ = 0;
        if (ok && onChunk_)
            for (uint32_t size : chunks_) onChunk_(size);
        chunks_.clear();
        return ok;
    }

private:
    FileStream& target_;
    const ChunkReport& onChunk_;
    std::unique_ptr<uint8_t[]> block_;
    uint32_t used_ = 0;
    std::vector<uint32_t> chunks_;  // sizes of the chunks in the block, not yet reported
};

struct Production {
    BufferedReader& pad;
    SourceWindow* source;
    Output& out;
};

// Produces count bytes in chunks of at most kChunkSize, from the old copy at offset ("R") or
// from the PAD file's own bytes ("W").
PadOutcome Produce(Production& p, const PadCommand& command) {
    uint64_t offset = command.SourceOffset;
    for (uint32_t left = command.Count; left > 0;) {
        uint32_t size = left < kChunkSize ? left : kChunkSize;
        uint8_t* chunk = p.out.Reserve(size);
        if (!chunk) return PadOutcome::WriteFailed;
        if (command.Code == kPadRead) {
            if (!p.source->Copy(offset, chunk, size)) return PadOutcome::SourceShort;
            offset += size;
        } else if (p.pad.Take(chunk, size) != ExactRead::Full) {
            return PadOutcome::PadDamaged;
        }
        p.out.Commit(size);
        left -= size;
    }
    return PadOutcome::Done;
}

PadOutcome Run(Production& p, uint32_t targetSize) {
    uint64_t produced = 0;
    for (;;) {
        PadCommand command;
        switch (ParsePadCommand(p.pad, command)) {
            case PadRead::Ok:
                break;
            case PadRead::End:
                return produced == targetSize ? PadOutcome::Done : PadOutcome::PadDamaged;
            case PadRead::BadCommand:
                return PadOutcome::BadCommand;
            case PadRead::Truncated:
            case PadRead::Failed:
                return PadOutcome::PadDamaged;
        }
        // A command that would run past TargetSize means a damaged PAD file; stop before writing
        // what could never be used.
        if (produced + command.Count > targetSize) return PadOutcome::PadDamaged;
        if (command.Code == kPadRead && !p.source) return PadOutcome::PadDamaged;  // nothing to read from
        PadOutcome outcome = Produce(p, command);
        if (outcome != PadOutcome::Done) return outcome;
        produced += command.Count;
    }
}

}  // namespace

PadOutcome ApplyPadStream(FileStream& pad, FileStream* source, FileStream& target, const ChunkReport& onChunk) {
    BufferedReader in(pad, kPadBufferSize);
    PadHeader header;
    if (ParsePadHeader(in, header) != PadRead::Ok) return PadOutcome::PadDamaged;
    std::unique_ptr<SourceWindow> window;
    if (source) window = std::make_unique<SourceWindow>(*source);
    Output out(target, onChunk);
    Production p{in, window.get(), out};
    PadOutcome outcome = Run(p, header.TargetSize);
    // Whatever ended the run, the chunks produced before it are written and reported first, as
    // they would have been one by one; a failure of that write is the first failure there was.
    if (outcome != PadOutcome::WriteFailed && !out.Flush()) return PadOutcome::WriteFailed;
    return outcome;
}

}  // namespace mendlet
