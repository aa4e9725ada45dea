#include "platform/buffered_reader.h"

namespace mendlet {

BufferedReader::BufferedReader(FileStream& from, uint32_t capacity)
    : from_(from), capacity_(capacity), buffer_(std::make_unique_for_overwrite<uint8_t[]>(capacity)) {}

ExactRead BufferedReader::TakeSlow(uint8_t* out, uint32_t size) {
    uint32_t filled = static_cast<uint32_t>(end_ - next_);
    if (filled > 0) std::memcpy(out, next_, filled);
    next_ = end_ = buffer_.get();
    // Once the stream has ended or failed it is not asked again: its answer stands.
    if (over_) return failed_ ? ExactRead::Failed : filled == 0 ? ExactRead::Empty : ExactRead::Partial;

    uint32_t left = size - filled;
    ExactRead r;
    if (left >= capacity_) {
        // As large as the buffer: straight into place, without the extra copy.
        r = ReadExact(from_, out + filled, left);
        if (r == ExactRead::Full) return ExactRead::Full;
        // How much of a partial read arrived is not known, nor needed: the caller stops here.
        over_ = true;
        failed_ = r == ExactRead::Failed;
        if (failed_) return r;
        return filled == 0 && r == ExactRead::Empty ? ExactRead::Empty : ExactRead::Partial;
    }

    // Fill the buffer as far as the stream goes, then hand out what is asked for.
    uint32_t got = 0;
    while (got < capacity_) {
        uint32_t n = 0;
        if (!from_.Read(buffer_.get() + got, capacity_ - got, n) || n > capacity_ - got) {
            over_ = failed_ = true;
            return ExactRead::Failed;
        }
        if (n == 0) {
            over_ = true;
            break;
        }
        got += n;
        if (got >= left) break;  // enough for now; the rest comes with the next fill
    }
    end_ = buffer_.get() + got;
    if (got < left) {
        if (got > 0) std::memcpy(out + filled, buffer_.get(), got);
        next_ = end_;
        return filled + got == 0 ? ExactRead::Empty : ExactRead::Partial;
    }
    std::memcpy(out + filled, buffer_.get(), left);
    next_ = buffer_.get() + left;
    return ExactRead::Full;
}

}  // namespace mendlet
