#pragma once
// Describing the second form's body.

#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "format/pad_format.h"
#include "pack/medium.h"

namespace mendlet::pack {

// bytes: the whole PAD file; its body opens at bodyOffset. Adds lines on the streams and the
// records in sum; damage is the first thing found wrong, or empty.
void DescribePadForm2Body(std::span<const uint8_t> bytes, uint64_t bodyOffset, const PadHeader& header,
                          std::vector<std::string>& lines, std::string& damage);

}  // namespace mendlet::pack
