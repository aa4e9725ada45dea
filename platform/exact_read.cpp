/*
 * ReadUpTo repeats short reads until the size is met or the stream ends; ReadExact turns its count
 * into one of four answers.
 */
#include "platform/exact_read.h"

namespace mendlet {

bool ReadUpTo(FileStream& from, void* buffer, uint32_t size, uint32_t& got) {
    auto* bytes = static_cast<uint8_t*>(buffer);
    got = 0;
    while (got < size) {
        uint32_t n = 0;
        // A larger n would push got past size and make the next subtraction wrap around.
        if (!from.Read(bytes + got, size - got, n) || n > size - got) return false;
        if (n == 0) break;
        got += n;
    }
    return true;
}

ExactRead ReadExact(FileStream& from, void* buffer, uint32_t size) {
    uint32_t got = 0;
    if (!ReadUpTo(from, buffer, size, got)) return ExactRead::Failed;
    if (got == size) return ExactRead::Full;
    return got == 0 ? ExactRead::Empty : ExactRead::Partial;
}

}  // namespace mendlet
