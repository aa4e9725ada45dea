#pragma once
// What an update medium must hold: for each base version, which game files change and how
// (kind P, A or D), found by comparing the new version's files with the discs' files where
// the updater will look for them. Every refusal happens here, before anything is written.

#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "pack/options.h"

namespace mendlet::pack {

struct FileChange {
    uint8_t Kind = 0;                  // 'P', 'A' or 'D'
    std::string Name;                  // the PAD header's name
    std::filesystem::path NewPath;     // P, A
    std::filesystem::path OldPath;     // P, D: the old copy on its disc
    uint64_t NewSize = 0;              // P, A
    uint32_t FileTime = 0;             // P, A: the new file's last-write time, DOS local time
    std::string PadName;               // the PAD file's own name, unique in its folder
};

// A file of the new version. PieceHash is taken while comparing, when the caller asks for it and
// a disc holds the same bytes; empty otherwise, the build hashing the file as it makes its PAD file.
struct GameFile {
    std::string Name;
    std::filesystem::path Path;
    uint64_t Size = 0;
    std::string PieceHash;
};

struct BasePlan {
    std::string Version;
    std::vector<FileChange> Changes;
    std::vector<std::string> Unchanged;  // names of new files equal to their old copies
};

// Sizes at or above this do not fit the format's 32-bit fields.
inline constexpr uint64_t kSizeLimit = uint64_t{1} << 32;

// What planning tells as it goes; either may be empty.
struct PlanEvents {
    std::function<void(size_t done, size_t total)> Comparing;  // new files compared with the discs, of all
    std::function<void(const std::string& text)> Warning;     // a doubt that does not stop the build
};

// Fills plan, or returns false with a one-line reason naming the file. threads: at most this
// many compare files at once, 0 for one per core. game, when given, receives the new version's
// files in order, each unchanged one with its piece hash.
bool PlanMedium(const PackInputs& inputs, std::vector<BasePlan>& plan, std::string& error,
                const PlanEvents& events = {}, unsigned threads = 0, std::vector<GameFile>* game = nullptr);

}  // namespace mendlet::pack
