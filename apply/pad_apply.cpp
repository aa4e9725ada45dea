#include "apply/pad_apply.h"

#include <cstring>
#include <memory>
#include <vector>

#include "apply/kept_blocks.h"
#include "format/pad_form2.h"
#include "apply/pad_form2_apply.h"
#include "format/pad_format.h"
#include "platform/buffered_reader.h"
#include "platform/exact_read.h"

namespace mendlet {
namespace {

// Real updates are mostly commands of a few dozen bytes: every buffer here exists so that such
// a command costs no system call of its own.
constexpr uint32_t kPadBufferSize = 1u << 20;
constexpr uint32_t kBlockSize = kKeptBlockSize;  // produced bytes are written in blocks of at most this size

// The old copy, read in blocks that are kept: the "R" ranges of a real update are short and
// jump all over the old copy, many of them back to the same places, so that each block is read
// once however many ranges fall in it. The whole old copy stays when it fits in the memory
// bound; only a larger one makes room, by dropping the block unused for longest. (A mapped view
// would spare the copy, but a read error of a disc would then be a fault of the process, not
// a failed read.) Blocks are made as they are first needed, so a small update of a large file
// takes little memory.
class SourceBlocks {
public:
    SourceBlocks(FileStream& from, uint64_t bound) : from_(from) {
        // A cache slightly smaller than the ranges' working set would read nearly every block
        // again and again: the old copy's own size decides.
        const int64_t size = from_.SeekToEnd();
        const uint64_t wanted = size > 0 ? static_cast<uint64_t>(size) : bound;
        const uint64_t kept = wanted < bound ? wanted : bound;
        maxSlots_ = static_cast<uint32_t>((kept + kBlock - 1) >> kShift);
        if (maxSlots_ == 0) maxSlots_ = 1;
    }

    // size bytes from offset into out; false when the source cannot give them all.
    bool Copy(uint64_t offset, uint8_t* out, uint32_t size) {
        if (offset >= lastStart_ && offset + size <= lastEnd_) {
            std::memcpy(out, lastData_ + (offset - lastStart_), size);
            return true;
        }
        return CopySlow(offset, out, size);
    }

private:
    static constexpr int kShift = 18;
    static constexpr uint32_t kBlock = 1u << kShift;
    static_assert(kBlock == kKeptBlockSize);
    static constexpr uint32_t kNone = ~uint32_t{0};

    struct Slot {
        KeptBlock data;
        uint32_t block = 0;
        uint32_t filled = 0;
        uint64_t used = 0;  // when it last served a range
    };

    bool CopySlow(uint64_t offset, uint8_t* out, uint32_t size) {
        while (size > 0) {
            const Slot* slot = Load(static_cast<uint32_t>(offset >> kShift));  // offsets stay below 2^33
            if (!slot) return false;
            const uint64_t start = uint64_t{slot->block} << kShift;
            lastStart_ = start;
            lastEnd_ = start + slot->filled;
            lastData_ = slot->data.get();
            if (offset >= lastEnd_) return false;  // the source ends before offset
            uint64_t available = lastEnd_ - offset;
            uint32_t n = available < size ? static_cast<uint32_t>(available) : size;
            std::memcpy(out, lastData_ + (offset - start), n);
            out += n;
            offset += n;
            size -= n;
        }
        return true;
    }

    // The slot that holds the block, read now if need be; null when the read failed.
    const Slot* Load(uint32_t block) {
        ++clock_;
        if (block < slotOf_.size() && slotOf_[block] != kNone) {
            Slot& kept = slots_[slotOf_[block]];
            kept.used = clock_;
            return &kept;
        }
        lastStart_ = lastEnd_ = 0;  // the slot taken may be the last one
        uint32_t index;
        if (slots_.size() < maxSlots_) {
            index = static_cast<uint32_t>(slots_.size());
            slots_.push_back(Slot{TakeKeptBlock()});
        } else {
            index = 0;
            for (uint32_t i = 1; i < slots_.size(); ++i)
                if (slots_[i].used < slots_[index].used) index = i;
            slotOf_[slots_[index].block] = kNone;
        }
        Slot& slot = slots_[index];
        slot.filled = 0;
        const uint64_t start = uint64_t{block} << kShift;
        if (start != position_) {
            position_ = kUnknown;
            if (from_.SeekFromStart(static_cast<int64_t>(start)) != static_cast<int64_t>(start)) return nullptr;
        }
        uint32_t got = 0;
        if (!ReadUpTo(from_, slot.data.get(), kBlock, got)) {
            position_ = kUnknown;
            return nullptr;
        }
        position_ = start + got;
        slot.block = block;
        slot.filled = got;
        slot.used = clock_;
        if (block >= slotOf_.size()) slotOf_.resize(size_t{block} + 1, kNone);
        slotOf_[block] = index;
        return &slot;
    }

    static constexpr uint64_t kUnknown = ~uint64_t{0};
    FileStream& from_;
    uint32_t maxSlots_ = 1;
    std::vector<Slot> slots_;
    std::vector<uint32_t> slotOf_;  // by block number
    uint64_t clock_ = 0;
    uint64_t position_ = kUnknown;  // where the stream stands, when known
    // The block of the last range, for the common case of the next range falling in it too.
    uint64_t lastStart_ = 0, lastEnd_ = 0;
    const uint8_t* lastData_ = nullptr;
};

// Gathers the produced bytes and writes them in blocks. A block holds whole chunks only, and
// each chunk is reported once the write of its block has succeeded: progress counts written
// bytes, in the chunks and order in which they were produced.
class Output {
public:
    Output(FileStream& target, const ChunkReport& onChunk)
        : target_(target), onChunk_(onChunk), block_(TakeKeptBlock()) {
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
    KeptBlock block_;
    uint32_t used_ = 0;
    std::vector<uint32_t> chunks_;  // sizes of the chunks in the block, not yet reported
};

struct Production {
    BufferedReader& pad;
    SourceBlocks* source;
    Output& out;
    FileStream& file;     // the PAD file itself, for the second form's body
    uint64_t bodyOffset;  // where the commands start
};

// The second form's body reads the old copy and writes the output through these.
struct SinkOf final : PadSink {
    explicit SinkOf(Output& o) : out(o) {}
    uint8_t* Reserve(uint32_t size) override { return out.Reserve(size); }
    void Commit(uint32_t size) override { out.Commit(size); }
    Output& out;
};
struct SourceOf final : PadSource {
    explicit SourceOf(SourceBlocks& b) : blocks(b) {}
    bool Copy(uint64_t offset, uint8_t* to, uint32_t size) override { return blocks.Copy(offset, to, size); }
    SourceBlocks& blocks;
};

PadOutcome RunForm2(Production& p, uint32_t targetSize) {
    SinkOf sink(p.out);
    if (!p.source) return ApplyPadForm2Body(p.file, p.bodyOffset, nullptr, sink, targetSize);
    SourceOf source(*p.source);
    return ApplyPadForm2Body(p.file, p.bodyOffset, &source, sink, targetSize);
}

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

// A whole command that lies in the reader's buffer, decoded in place: a real update holds
// millions of them. False leaves everything else, and every failure, to ParsePadCommand.
bool TakeBufferedCommand(BufferedReader& pad, PadCommand& command) {
    const uint8_t* b = pad.Peek(9);
    if (!b) return false;
    if (b[0] == kPadRead) {
        command.Code = kPadRead;
        command.SourceOffset = pad_detail::U32At(b + 1);
        command.Count = pad_detail::U32At(b + 5);
        pad.Skip(9);
        return true;
    }
    if (b[0] == kPadWrite) {
        command.Code = kPadWrite;
        command.SourceOffset = 0;
        command.Count = pad_detail::U32At(b + 1);
        pad.Skip(5);
        return true;
    }
    return false;
}

PadOutcome Run(Production& p, uint32_t targetSize) {
    uint64_t produced = 0;
    for (bool first = true;; first = false) {
        PadCommand command;
        switch (TakeBufferedCommand(p.pad, command) ? PadRead::Ok : ParsePadCommand(p.pad, command)) {
            case PadRead::Ok:
                break;
            case PadRead::End:
                return produced == targetSize ? PadOutcome::Done : PadOutcome::PadDamaged;
            case PadRead::BadCommand:
                // The second form's body opens with a byte that is no command of the first.
                if (first && command.Code == kPadForm2) return RunForm2(p, targetSize);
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

PadOutcome ApplyPadStream(FileStream& pad, FileStream* source, FileStream& target, const ChunkReport& onChunk,
                          uint64_t sourceBound, const PadHeader* expected) {
    BufferedReader in(pad, kPadBufferSize);
    PadHeader header;
    if (ParsePadHeader(in, header) != PadRead::Ok) return PadOutcome::PadDamaged;
    // Bytes that changed since the header was checked: nothing they say is acted on.
    if (expected && (header.Kind != expected->Kind || header.TargetSize != expected->TargetSize ||
                     header.TargetName() != expected->TargetName() || header.FileTime != expected->FileTime))
        return PadOutcome::PadDamaged;
    std::unique_ptr<SourceBlocks> blocks;
    if (source) blocks = std::make_unique<SourceBlocks>(*source, sourceBound);
    Output out(target, onChunk);
    Production p{in, blocks.get(), out, pad, 10 + uint64_t{header.Name.size()}};
    PadOutcome outcome = Run(p, header.TargetSize);
    // Whatever ended the run, the chunks produced before it are written and reported first, as
    // they would have been one by one; a failure of that write is the first failure there was.
    if (outcome != PadOutcome::WriteFailed && !out.Flush()) return PadOutcome::WriteFailed;
    return outcome;
}

}  // namespace mendlet
