#include "apply/pad_apply.h"

#include <memory>

#include "apply/pad_form1_apply.h"
#include "apply/pad_form2_apply.h"
#include "apply/pad_io.h"
#include "format/pad_format.h"
#include "platform/buffered_reader.h"

namespace mendlet {
namespace {

// Real updates are mostly commands of a few dozen bytes: every buffer here exists so that such
// a command costs no system call of its own.
constexpr uint32_t kPadBufferSize = 1u << 20;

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
    OutputBlocks out(target, onChunk);
    bool secondForm = false;
    PadOutcome outcome = ApplyPadForm1Body(in, blocks.get(), out, header.TargetSize, secondForm);
    if (secondForm) outcome = ApplyPadForm2Body(pad, header.Size(), blocks.get(), out, header.TargetSize);
    // Whatever ended the run, the chunks produced before it are written and reported first, as
    // they would have been one by one; a failure of that write is the first failure there was.
    if (outcome != PadOutcome::WriteFailed && !out.Flush()) return PadOutcome::WriteFailed;
    return outcome;
}

}  // namespace mendlet
