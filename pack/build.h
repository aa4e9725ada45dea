#pragma once
// Building an update medium.

#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "install/manifest.h"
#include "pack/matcher.h"
#include "pack/medium.h"
#include "pack/plan.h"

namespace mendlet::pack {

struct BuildOptions {
    std::filesystem::path Out;
    PackInputs Inputs;
    UpdateManifest Manifest;
    std::filesystem::path Notice;
    std::optional<std::filesystem::path> Exe;
    int PadFormat = 2;  // 1: "R" and "W" commands only; 2: packed differences
};

struct BuiltFile {
    std::string Version;
    uint8_t Kind = 0;
    std::string Name;
    uint64_t NewSize = 0;
    uint64_t PadSize = 0;
    DiffStats Stats;
};

// Called after each file with the files and the new bytes done so far and in all.
using BuildProgress = std::function<void(size_t filesDone, size_t files, uint64_t bytesDone, uint64_t bytes,
                                         const std::string& name)>;

// Builds the medium in a folder beside Out and renames it to Out only when every PAD file
// verified; on failure nothing is left behind. error holds a one-line reason.
Outcome BuildMedium(const BuildOptions& options, const BuildProgress& progress, std::vector<BuiltFile>& built,
                    std::string& error);

}  // namespace mendlet::pack
