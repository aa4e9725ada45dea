#pragma once
// Describing one PAD file.

#include <filesystem>
#include <string>
#include <vector>

#include "pack/medium.h"
#include "pack/outcome.h"
#include "pack/whole_files.h"

namespace mendlet::pack {

// A PAD file's header and a summary of its commands, as lines of text.
Outcome DescribePad(const std::filesystem::path& pad, std::vector<std::string>& lines, std::string& error);

}  // namespace mendlet::pack
