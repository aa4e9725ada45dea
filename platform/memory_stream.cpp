#include "platform/memory_stream.h"

#include <algorithm>
#include <cstring>

namespace mendlet {

bool MemoryStream::Read(void* buffer, uint32_t size, uint32_t& got) {
    got = 0;
    if (position_ < bytes_.size()) {
        got = static_cast<uint32_t>(std::min<uint64_t>(size, bytes_.size() - position_));
        std::memcpy(buffer, bytes_.data() + position_, got);
        position_ += got;
    }
    return true;
}

bool MemoryStream::Write(const void* buffer, uint32_t size, uint32_t& put) {
    put = 0;
    if (size == 0) return true;
    const uint64_t end = position_ + size;
    if (end > bytes_.size()) {
        if (end > bytes_.max_size()) return false;  // more than a 32-bit process can hold
        bytes_.resize(static_cast<size_t>(end));
    }
    std::memcpy(bytes_.data() + position_, buffer, size);
    position_ = end;
    put = size;
    return true;
}

int64_t MemoryStream::SeekFromStart(int64_t position) {
    if (position < 0) return -1;
    position_ = static_cast<uint64_t>(position);  // past the end reads nothing, as a file does
    return position;
}

int64_t MemoryStream::SeekToEnd() {
    position_ = bytes_.size();
    return static_cast<int64_t>(position_);
}

bool MemoryStream::SetLastWriteDosTime(uint32_t dosDateTime) {
    dosTime_ = dosDateTime;
    return true;
}

}  // namespace mendlet
