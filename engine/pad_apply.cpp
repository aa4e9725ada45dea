#include "engine/pad_apply.h"

#include <memory>

#include "patchset/pad_format.h"
#include "platform/exact_read.h"

namespace mendlet {
namespace {

struct Production {
    FileStream& pad;
    FileStream* source;
    FileStream& target;
    const ChunkReport& onChunk;
    uint32_t targetSize = 0;
    uint64_t produced = 0;
};

// Appends count bytes from the current position of from to the target, in chunks of at most
// kChunkSize, each reported as soon as it is written.
PadOutcome CopyInChunks(Production& p, FileStream& from, uint32_t count, PadOutcome fromFault) {
    for (uint32_t left = count; left > 0;) {
        uint32_t size = left < kChunkSize ? left : kChunkSize;
        auto buffer = std::make_unique_for_overwrite<uint8_t[]>(kChunkSize);
        if (ReadExact(from, buffer.get(), size) != ExactRead::Full) return fromFault;
        uint32_t put = 0;
        if (!p.target.Write(buffer.get(), size, put) || put != size) return PadOutcome::WriteFailed;
        if (p.onChunk) p.onChunk(size);
        left -= size;
    }
    return PadOutcome::Done;
}

PadOutcome Execute(Production& p, const PadCommand& command) {
    // A command that would run past TargetSize means a damaged PAD file; stop before writing
    // what could never be used.
    if (p.produced + command.Count > p.targetSize) return PadOutcome::PadDamaged;
    PadOutcome outcome;
    if (command.Code == kPadRead) {
        if (!p.source) return PadOutcome::PadDamaged;  // nothing to read from
        if (p.source->SeekFromStart(command.SourceOffset) != int64_t{command.SourceOffset})
            return PadOutcome::SourceShort;
        outcome = CopyInChunks(p, *p.source, command.Count, PadOutcome::SourceShort);
    } else {
        outcome = CopyInChunks(p, p.pad, command.Count, PadOutcome::PadDamaged);
    }
    if (outcome == PadOutcome::Done) p.produced += command.Count;
    return outcome;
}

}  // namespace

PadOutcome ApplyPadStream(FileStream& pad, FileStream* source, FileStream& target, const ChunkReport& onChunk) {
    PadHeader header;
    if (ReadPadHeaderFields(pad, header) != PadRead::Ok) return PadOutcome::PadDamaged;
    Production p{pad, source, target, onChunk, header.TargetSize};
    for (;;) {
        PadCommand command;
        switch (ReadPadCommand(pad, command)) {
            case PadRead::Ok:
                break;
            case PadRead::End:
                return p.produced == p.targetSize ? PadOutcome::Done : PadOutcome::PadDamaged;
            case PadRead::BadCommand:
                return PadOutcome::BadCommand;
            case PadRead::Truncated:
            case PadRead::Failed:
                return PadOutcome::PadDamaged;
        }
        PadOutcome outcome = Execute(p, command);
        if (outcome != PadOutcome::Done) return outcome;
    }
}

}  // namespace mendlet
