#include "apply/kept_blocks.h"

namespace mendlet {
namespace {

// Enough for the largest old copy the engine keeps whole, the output block and the hashing
// ring; blocks beyond it go back to the system.
constexpr size_t kMostKept = ((size_t{256} << 20) + (size_t{12} << 20)) / kKeptBlockSize;

KeptList<uint8_t>& TheKept() {
    static auto* kept = new KeptList<uint8_t>(kMostKept);
    return *kept;
}

}  // namespace

void KeptBlockReturn::operator()(uint8_t* block) const noexcept {
    if (block && !TheKept().Keep(block)) delete[] block;
}

KeptBlock TakeKeptBlock() {
    if (uint8_t* block = TheKept().Take()) return KeptBlock(block);
    return KeptBlock(new uint8_t[kKeptBlockSize]);
}

size_t KeptBlocksWaiting() { return TheKept().Waiting(); }

}  // namespace mendlet
