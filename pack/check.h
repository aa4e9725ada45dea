#pragma once
// Checking a finished medium.

#include <filesystem>
#include <string>
#include <vector>

#include "pack/outcome.h"
#include "pack/plan.h"

namespace mendlet::pack {

// Checks a finished medium against the discs and the new version without writing anything.
// Every problem found is one line of problems.
Outcome CheckMedium(const std::filesystem::path& medium, const PackInputs& inputs, std::vector<std::string>& lines,
                    std::vector<std::string>& problems, std::string& error);

}  // namespace mendlet::pack
