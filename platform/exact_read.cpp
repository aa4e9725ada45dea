#include "platform/exact_read.h"

namespace mendlet {

ExactRead ReadExact(FileStream& from, void* buffer, uint32_t size) {
    auto* bytes = static_cast<uint8_t*>(buffer);
    uint32_t filled = 0;
    while (filled < size) {
        uint32_t got = 0;
        if (!from.Read(bytes + filled, size - filled, got) || got > size - filled) return ExactRead::Failed;
        if (got == 0) return filled == 0 ? ExactRead::Empty : ExactRead::Partial;
        filled += got;
    }
    return ExactRead::Full;
}

}  // namespace mendlet
