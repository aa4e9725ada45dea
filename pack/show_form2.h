#pragma once
// Describing the second form's body.

#include <cstdint>
#include <string>
#include <vector>

#include "format/pad_format.h"
#include "pack/medium.h"
#include "platform/file_stream.h"

namespace mendlet::pack {

// pad: the whole PAD file, of fileSize bytes; its body opens at bodyOffset. Adds lines on the
// streams and the records in sum; damage is the first thing found wrong, or empty. The body is
// read by the engine's own reader, so that whatever the engine applies is described whole.
void DescribePadForm2Body(FileStream& pad, uint64_t fileSize, uint64_t bodyOffset, const PadHeader& header,
                          std::vector<std::string>& lines, std::string& damage);

}  // namespace mendlet::pack
