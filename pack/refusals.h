#pragma once
// Inputs from which mendlet-pack would build a medium that does harm where it is applied:
// refused before anything is written.

#include <string>

#include "pack/options.h"

namespace mendlet::pack {

// The game's base versions, each with a PAD folder of its own on the medium.
inline constexpr const char* kBaseVersions[] = {"1.0", "1.01"};

// Ok, or Refused with a one-line reason naming the cause: a base the manifest accepts that no
// --base serves, an empty new game, a symbolic link or junction (told by its own attributes), a
// folder that cannot be listed completely, a name with bytes outside ASCII.
Outcome RefuseHarmfulInputs(const BuildOptions& options, std::string& error);

}  // namespace mendlet::pack
