#pragma once
// The files both programs look for by name: the notice on the update medium, and the marker at
// the root of each game disc.

#include <cstdint>

namespace mendlet {

// The text the first screen shows.
inline constexpr const char* kNoticeFile = "data\\Update.txt";

// The most the updater reads of the notice or the manifest, far more than either needs: a
// larger one is refused before it fills the memory.
inline constexpr uint32_t kControlFileLimit = 1u << 20;

// The marker files of game disc 1 and game disc 2.
inline constexpr const char* kDiscOneMarker = "cd01.idx";
inline constexpr const char* kDiscTwoMarker = "cd02.idx";

}  // namespace mendlet
