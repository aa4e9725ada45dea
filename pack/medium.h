#pragma once
// Building an update medium, checking a finished one, and describing one PAD file.

#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "install/manifest.h"
#include "pack/matcher.h"
#include "pack/plan.h"

namespace mendlet::pack {

// Exit codes of the tool.
enum class Outcome {
    Ok = 0,
    Mismatch = 1,  // check: the medium does not build the new version; show: a damaged PAD file
    Usage = 2,     // the command line is wrong
    Refused = 3,   // an input the format or the updater cannot take
    Failed = 4,    // reading or writing failed, or a built PAD file did not verify
};

struct BuildOptions {
    std::filesystem::path Out;
    PackInputs Inputs;
    UpdateManifest Manifest;
    std::filesystem::path Notice;
    std::optional<std::filesystem::path> Exe;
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

// Checks a finished medium against the discs and the new version without writing anything.
// Every problem found is one line of problems.
Outcome CheckMedium(const std::filesystem::path& medium, const PackInputs& inputs, std::vector<std::string>& lines,
                    std::vector<std::string>& problems, std::string& error);

// A PAD file's header and a summary of its commands, as lines of text.
Outcome DescribePad(const std::filesystem::path& pad, std::vector<std::string>& lines, std::string& error);

}  // namespace mendlet::pack
