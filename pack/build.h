#pragma once
// Building an update medium.

#include <atomic>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "format/manifest.h"
#include "pack/matcher.h"
#include "pack/medium.h"
#include "pack/plan.h"

namespace mendlet::pack {

// The game's languages as its installations record them; the updater compares exactly.
inline constexpr const char* kGameLanguages[] = {"English", "German", "French", "Spanish", "Italian"};

struct BuildOptions {
    std::filesystem::path Out;
    PackInputs Inputs;
    UpdateManifest Manifest;
    std::filesystem::path Notice;
    std::optional<std::filesystem::path> Exe;
    std::vector<std::string> ExtraLanguages;  // accepted beside kGameLanguages
    std::vector<std::string> UnchangedBases;  // bases served by an empty PAD folder
    std::vector<std::string> NoCheck;         // patterns of game files left out of the "game" entries
    unsigned Threads = 0;                      // 0: one per core
    // For the files in work at once, estimated; a 32-bit process has 2 GiB in all.
    uint64_t MemoryBudget = sizeof(void*) == 4 ? uint64_t{1} << 30 : uint64_t{2} << 30;
    int PadFormat = 2;  // 1: "R" and "W" commands only; 2: packed differences
};

// The file inside OUT.partial that marks it as a build's own, so that a later build may
// remove it when an interrupted one left it behind.
inline constexpr const char* kPartialMarker = "mendlet-pack.partial";

struct BuiltFile {
    std::string Version;
    uint8_t Kind = 0;  // 0: no PAD file, and the base's discs do not hold the file: check only
    std::string Name;
    uint64_t NewSize = 0;
    uint64_t PadSize = 0;
    DiffStats Stats;
};

// Called after each file and inside large ones with the files and the new bytes done so far
// and in all, and the file at work.
using BuildProgress = std::function<void(size_t filesDone, size_t files, uint64_t bytesDone, uint64_t bytes,
                                         const std::string& name)>;

// What a build tells as it goes, and what stops it; every member may be empty.
struct BuildEvents {
    PlanEvents Plan;
    BuildProgress Progress;
    std::function<void(const std::string& text)> Note;  // a step worth a line: a stale folder removed
    const std::atomic<bool>* Stop = nullptr;              // set from a signal handler
};

// Builds the medium in OUT.partial and renames it to Out only when every PAD file verified;
// on failure or when stopped nothing is left behind. error holds a one-line reason. built lists
// each PAD file, then each file a base can only check. unchanged, when given, receives the
// number of new files equal to their old copies over all bases.
Outcome BuildMedium(const BuildOptions& options, const BuildEvents& events, std::vector<BuiltFile>& built,
                    std::string& error, size_t* unchanged = nullptr);

}  // namespace mendlet::pack
