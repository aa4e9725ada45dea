#pragma once
// The first form's body: "R" and "W" commands, one after the other, until the file ends.

#include <cstdint>

#include "apply/pad_apply.h"
#include "apply/pad_io.h"
#include "platform/buffered_reader.h"

namespace mendlet {

// pad stands after the header. source is null for a file built from the PAD file's own bytes.
// Done only when exactly targetSize bytes were produced. The second form's body opens with a
// byte that is no command of the first: when that byte comes first, secondForm is set and
// nothing is produced.
PadOutcome ApplyPadForm1Body(BufferedReader& pad, SourceBlocks* source, OutputBlocks& out, uint32_t targetSize,
                             bool& secondForm);

}  // namespace mendlet
