#include "apply/pad_form1_apply.h"

#include "format/pad_form2.h"
#include "format/pad_format.h"

namespace mendlet {
namespace {

// Produces count bytes in chunks of at most kChunkSize, from the old copy at offset ("R") or
// from the PAD file's own bytes ("W").
PadOutcome Produce(BufferedReader& pad, SourceBlocks* source, OutputBlocks& out, const PadCommand& command) {
    uint64_t offset = command.SourceOffset;
    for (uint32_t left = command.Count; left > 0;) {
        uint32_t size = left < kChunkSize ? left : kChunkSize;
        uint8_t* chunk = out.Reserve(size);
        if (!chunk) return PadOutcome::WriteFailed;
        if (command.Code == kPadRead) {
            if (!source->Copy(offset, chunk, size)) return PadOutcome::SourceShort;
            offset += size;
        } else if (pad.Take(chunk, size) != ExactRead::Full) {
            return PadOutcome::PadDamaged;
        }
        out.Commit(size);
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

}  // namespace

PadOutcome ApplyPadForm1Body(BufferedReader& pad, SourceBlocks* source, OutputBlocks& out, uint32_t targetSize,
                             bool& secondForm) {
    secondForm = false;
    uint64_t produced = 0;
    for (bool first = true;; first = false) {
        PadCommand command;
        switch (TakeBufferedCommand(pad, command) ? PadRead::Ok : ParsePadCommand(pad, command)) {
            case PadRead::Ok:
                break;
            case PadRead::End:
                return produced == targetSize ? PadOutcome::Done : PadOutcome::PadDamaged;
            case PadRead::BadCommand:
                secondForm = first && command.Code == kPadForm2;
                return PadOutcome::BadCommand;
            case PadRead::Truncated:
            case PadRead::Failed:
                return PadOutcome::PadDamaged;
        }
        // A command that would run past TargetSize means a damaged PAD file; stop before writing
        // what could never be used.
        if (produced + command.Count > targetSize) return PadOutcome::PadDamaged;
        if (command.Code == kPadRead && !source) return PadOutcome::PadDamaged;  // nothing to read from
        PadOutcome outcome = Produce(pad, source, out, command);
        if (outcome != PadOutcome::Done) return outcome;
        produced += command.Count;
    }
}

}  // namespace mendlet
