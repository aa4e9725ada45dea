/*
 * Keeps a file's content in one growing vector, with a single position shared by reads, writes and
 * seeks; reading and seeking use the same helpers as SpanStream, so both treat the end alike.
 */
#include "platform/memory_stream.h"

#include <algorithm>
#include <cstdint>
#include <cstring>

#include "platform/span_stream.h"

namespace mendlet {

bool MemoryStream::Read(void* buffer, uint32_t size, uint32_t& got) {
    return ReadHeldBytes(bytes_, position_, buffer, size, got);
}

bool MemoryStream::Write(const void* buffer, uint32_t size, uint32_t& put) {
    put = 0;
    if (size == 0) return true;
    const uint64_t end = position_ + size;
    if (end > SIZE_MAX) return false;  // more than this process can hold
    // A gap left by seeking past the end fills with zeros: 4 bytes, position 10 and size 3 give 13
    // bytes, 4 to 9 zero.
    if (end > bytes_.size()) bytes_.resize(static_cast<size_t>(end));
    std::memcpy(bytes_.data() + static_cast<size_t>(position_), buffer, size);
    position_ = end;
    put = size;
    return true;
}

int64_t MemoryStream::SeekFromStart(int64_t position) { return SeekHeldBytes(position_, position); }

int64_t MemoryStream::SeekToEnd() {
    position_ = bytes_.size();
    return static_cast<int64_t>(position_);
}

bool MemoryStream::SetLastWriteDosTime(uint32_t dosDateTime) {
    dosTime_ = dosDateTime;
    return true;
}

}  // namespace mendlet
