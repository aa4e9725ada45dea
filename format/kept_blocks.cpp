#include "format/kept_blocks.h"

#include <mutex>
#include <vector>

namespace mendlet {
namespace {

// Enough for the largest old copy the engine keeps whole, the output block and the hashing
// ring; blocks beyond it go back to the system.
constexpr size_t kMostKept = ((size_t{256} << 20) + (size_t{12} << 20)) / kKeptBlockSize;

struct Kept {
    std::mutex mutex;
    std::vector<uint8_t*> blocks;
};

Kept& TheKept() {
    static Kept* kept = new Kept;  // never destroyed: a block may come back during exit
    return *kept;
}

}  // namespace

void KeptBlockReturn::operator()(uint8_t* block) const noexcept {
    if (!block) return;
    Kept& kept = TheKept();
    {
        std::lock_guard<std::mutex> lock(kept.mutex);
        if (kept.blocks.size() < kMostKept) {
            try {
                kept.blocks.push_back(block);
                return;
            } catch (...) {
                // No room to note it: it goes back to the system below.
            }
        }
    }
    delete[] block;
}

KeptBlock TakeKeptBlock() {
    Kept& kept = TheKept();
    {
        std::lock_guard<std::mutex> lock(kept.mutex);
        if (!kept.blocks.empty()) {
            uint8_t* block = kept.blocks.back();
            kept.blocks.pop_back();
            return KeptBlock(block);
        }
    }
    return KeptBlock(new uint8_t[kKeptBlockSize]);
}

size_t KeptBlocksWaiting() {
    Kept& kept = TheKept();
    std::lock_guard<std::mutex> lock(kept.mutex);
    return kept.blocks.size();
}

}  // namespace mendlet
