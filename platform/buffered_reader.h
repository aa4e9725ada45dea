#pragma once
// Reads a stream front to back through a buffer of its own, so that many small reads cost one
// system call between them. Same results as ReadExact, which it uses to fill the buffer.

#include <cstdint>
#include <cstring>
#include <memory>

#include "platform/exact_read.h"
#include "platform/file_stream.h"

namespace mendlet {

class BufferedReader {
public:
    BufferedReader(FileStream& from, uint32_t capacity);

    // size bytes into out, as ReadExact would read them from the stream.
    ExactRead Take(void* out, uint32_t size) {
        if (size <= static_cast<uint32_t>(end_ - next_)) {
            std::memcpy(out, next_, size);
            next_ += size;
            return ExactRead::Full;
        }
        return TakeSlow(static_cast<uint8_t*>(out), size);
    }

    // The next size bytes where they lie in the buffer, or null when it holds fewer; they stay
    // unread until Skip. For a caller that decodes in place what the buffer already holds.
    const uint8_t* Peek(uint32_t size) const {
        return size <= static_cast<uint32_t>(end_ - next_) ? next_ : nullptr;
    }
    void Skip(uint32_t size) { next_ += size; }  // at most what Peek showed

private:
    ExactRead TakeSlow(uint8_t* out, uint32_t size);

    FileStream& from_;
    uint32_t capacity_;
    std::unique_ptr<uint8_t[]> buffer_;
    const uint8_t* next_ = nullptr;
    const uint8_t* end_ = nullptr;
    bool over_ = false;  // the stream reported its end, or failed
    bool failed_ = false;
};

}  // namespace mendlet
