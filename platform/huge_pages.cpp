#include "platform/huge_pages.h"

#include <cstdint>

#ifdef __linux__
#include <sys/mman.h>
#endif

namespace mendlet {

void AdviseHugePages([[maybe_unused]] void* memory, [[maybe_unused]] size_t size) {
#ifdef __linux__
    // Only the whole huge pages inside the range: advice must start on a page, and the ends
    // may share their pages with other memory.
    constexpr uintptr_t kHuge = uintptr_t{2} << 20;
    const auto from = reinterpret_cast<uintptr_t>(memory);
    const uintptr_t start = (from + kHuge - 1) & ~(kHuge - 1);
    const uintptr_t end = (from + size) & ~(kHuge - 1);
    if (memory && end > start) ::madvise(reinterpret_cast<void*>(start), end - start, MADV_HUGEPAGE);
#endif
}

}  // namespace mendlet
