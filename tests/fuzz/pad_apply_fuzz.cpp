// The engine's core over memory: the outcome the model expects, on success exactly the model's
// bytes, and progress that adds up to what was written.
// Input: one byte n, then n bytes of the old copy (the source), then the PAD file. A kind "A"
// header is applied without a source, as the patcher does.

#include <cstdint>
#include <cstdio>
#include <cstdlib>

#include "apply/pad_apply.h"
#include "pad_model.h"
#include "platform/memory_stream.h"

namespace {

void Check(bool ok, const char* what) {
    if (ok) return;
    std::fprintf(stderr, "pad apply: %s\n", what);
    std::abort();
}

mendlet::fuzz::ModelOutcome AsModel(mendlet::PadOutcome outcome) {
    using mendlet::PadOutcome;
    using mendlet::fuzz::ModelOutcome;
    switch (outcome) {
        case PadOutcome::Done: return ModelOutcome::Done;
        case PadOutcome::BadCommand: return ModelOutcome::BadCommand;
        case PadOutcome::PadDamaged: return ModelOutcome::PadDamaged;
        case PadOutcome::SourceShort: return ModelOutcome::SourceShort;
        case PadOutcome::WriteFailed: break;
    }
    Check(false, "a write to memory failed");
    return ModelOutcome::PadDamaged;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    using namespace mendlet;
    using namespace mendlet::fuzz;
    if (size < 1 || size - 1 < data[0]) return -1;  // not an input of this form
    const size_t sourceSize = data[0];
    const Bytes sourceBytes(data + 1, data + 1 + sourceSize);
    const uint8_t* padData = data + 1 + sourceSize;
    const size_t padSize = size - 1 - sourceSize;

    const ModelPad model = ParsePad(padData, padSize);
    if (model.secondForm) return -1;  // the second form's target checks those
    const bool withSource = !(model.headerWhole && model.kind == 'A');
    const ModelResult expected = ApplyModel(model, padData, withSource ? &sourceBytes : nullptr);

    MemoryStream pad(Bytes(padData, padData + padSize));
    MemoryStream source(sourceBytes);
    MemoryStream target;
    uint64_t reported = 0;
    const PadOutcome outcome = ApplyPadStream(pad, withSource ? &source : nullptr, target, [&](uint32_t bytes) {
        Check(bytes > 0 && bytes <= kChunkSize, "a chunk of no bytes or over the chunk size");
        reported += bytes;
        Check(reported <= target.Bytes().size(), "progress ahead of the bytes written");
    });
    Check(AsModel(outcome) == expected.outcome, "the outcome differs from the model's");
    if (outcome == PadOutcome::Done) {
        Check(target.Bytes().size() == model.targetSize, "the new file is not TargetSize bytes");
        Check(target.Bytes() == expected.produced, "the new file's bytes differ from the model's");
        Check(reported == model.targetSize, "progress does not add up to the file");
    }
    Check(target.Bytes().size() <= model.targetSize, "more written than TargetSize");
    return 0;
}
