/*
 * Serves reads and seeks from bytes in memory, moving a position the caller owns, and refuses
 * writes and time stamps.
 */
#include "platform/span_stream.h"

#include <algorithm>
#include <cstring>

namespace mendlet {

bool ReadHeldBytes(std::span<const uint8_t> bytes, uint64_t& position, void* buffer, uint32_t size, uint32_t& got) {
    got = 0;
    if (position < bytes.size()) {
        const auto at = static_cast<size_t>(position);
        // Clamped before the cast, so a remainder over 32 bits is not cut short. With 10 bytes,
        // position 8 and size 4, got is 2; the next read succeeds with got 0, which is how the end
        // shows.
        got = static_cast<uint32_t>(std::min<size_t>(size, bytes.size() - at));
        if (got > 0) std::memcpy(buffer, bytes.data() + at, got);
        position += got;
    }
    return true;
}

int64_t SeekHeldBytes(uint64_t& position, int64_t to) {
    // A refused seek leaves the position where it was.
    if (to < 0) return -1;
    position = static_cast<uint64_t>(to);  // past the end reads nothing, as a file does
    return to;
}

bool SpanStream::Read(void* buffer, uint32_t size, uint32_t& got) {
    return ReadHeldBytes(bytes_, position_, buffer, size, got);
}

bool SpanStream::Write(const void*, uint32_t, uint32_t& put) {
    put = 0;
    return false;
}

int64_t SpanStream::SeekFromStart(int64_t position) { return SeekHeldBytes(position_, position); }

int64_t SpanStream::SeekToEnd() {
    position_ = bytes_.size();
    return static_cast<int64_t>(position_);
}

bool SpanStream::SetLastWriteDosTime(uint32_t) { return false; }

}  // namespace mendlet
