#pragma once
// What a diff of either form tells: how far it has come, and what its commands or records hold.

#include <cstdint>
#include <functional>

namespace mendlet::pack {

struct DiffStats {
    uint64_t ReadCommands = 0;
    uint64_t WriteCommands = 0;
    uint64_t BytesFromSource = 0;
    uint64_t BytesCarried = 0;
};

// Called after each stretch of the new file with the bytes of it done so far; false stops
// the work, leaving the commands unfinished.
using MatchProgress = std::function<bool(uint64_t bytesDone)>;

}  // namespace mendlet::pack
