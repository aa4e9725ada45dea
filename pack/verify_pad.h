#pragma once
// Verifying a built PAD file: the engine applies it where it lies in memory, and its result is
// compared with the new file.

#include <cstdint>
#include <span>
#include <string>

#include "pack/plan.h"

namespace mendlet::pack {

// What the engine makes of a PAD file: an empty text when it rebuilds expected exactly, with
// the header the change asks for; otherwise the problem. old: the old copy, read for kind P
// only.
std::string Verify(std::span<const uint8_t> pad, const FileChange& change, std::span<const uint8_t> old,
                   std::span<const uint8_t> expected);

}  // namespace mendlet::pack
