#pragma once
// Building an update medium.

#include <atomic>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "pack/diff_stats.h"
#include "pack/options.h"
#include "pack/outcome.h"
#include "pack/plan.h"
#include "pack/scheduling.h"

namespace mendlet::pack {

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
