#pragma once
// The second form's body: unpacks its five streams side by side while it produces the new
// file, in bounded memory whatever the file's size. It reads the old copy and writes the output
// that the first form uses, so that both forms read, write and report alike.

#include <cstdint>

#include "apply/pad_apply.h"
#include "apply/pad_io.h"
#include "platform/file_stream.h"

namespace mendlet {

// pad's body starts at bodyOffset, on the opening byte. source is null for a file built from
// the PAD file's own bytes.
PadOutcome ApplyPadForm2Body(FileStream& pad, uint64_t bodyOffset, PadSource* source, PadSink& out,
                             uint32_t targetSize);

}  // namespace mendlet
