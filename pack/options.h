#pragma once
// What a build is asked for, and the checks of those options on their own, before any input is
// read.

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "format/manifest.h"
#include "pack/outcome.h"

namespace mendlet::pack {

// The game's languages as its installations record them; the updater compares exactly.
inline constexpr const char* kGameLanguages[] = {"English", "German", "French", "Spanish", "Italian"};

struct BaseDiscs {
    std::string Version;  // "1.0" or "1.01"
    std::filesystem::path Disc1, Disc2;
};

struct PackInputs {
    std::filesystem::path NewGame;  // laid out like an installation: Bin\, Resources\, root
    std::vector<BaseDiscs> Bases;
};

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

// Ok, or Refused with a one-line reason naming the option: a manifest field with a line break,
// a --from or --language the updater would not match, a notice or program that is no file, an
// output inside an input or holding files already.
Outcome CheckOptions(const BuildOptions& options, std::string& error);

}  // namespace mendlet::pack
