#include "platform/span_stream.h"

#include <algorithm>
#include <cstring>

namespace mendlet {

bool SpanStream::Read(void* buffer, uint32_t size, uint32_t& got) {
    got = 0;
    if (position_ < bytes_.size()) {
        const auto at = static_cast<size_t>(position_);
        got = static_cast<uint32_t>(std::min<size_t>(size, bytes_.size() - at));
        if (got > 0) std::memcpy(buffer, bytes_.data() + at, got);
        position_ += got;
    }
    return true;
}

bool SpanStream::Write(const void*, uint32_t, uint32_t& put) {
    put = 0;
    return false;
}

int64_t SpanStream::SeekFromStart(int64_t position) {
    if (position < 0) return -1;
    position_ = static_cast<uint64_t>(position);  // past the end reads nothing, as a file does
    return position;
}

int64_t SpanStream::SeekToEnd() {
    position_ = bytes_.size();
    return static_cast<int64_t>(position_);
}

bool SpanStream::SetLastWriteDosTime(uint32_t) { return false; }

}  // namespace mendlet
