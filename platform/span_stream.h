#pragma once
// Bytes someone else holds, read as a file: the engine's core reads a PAD file and an old copy
// where they already lie in memory, without a copy or a move. Written, it fails.

#include <cstdint>
#include <span>

#include "platform/file_stream.h"

namespace mendlet {

// Reading and seeking over bytes in memory, as a file reads and seeks; shared with MemoryStream.
bool ReadHeldBytes(std::span<const uint8_t> bytes, uint64_t& position, void* buffer, uint32_t size, uint32_t& got);
int64_t SeekHeldBytes(uint64_t& position, int64_t to);

class SpanStream final : public FileStream {
public:
    explicit SpanStream(std::span<const uint8_t> bytes) : bytes_(bytes) {}

    bool Read(void* buffer, uint32_t size, uint32_t& got) override;
    bool Write(const void* buffer, uint32_t size, uint32_t& put) override;
    int64_t SeekFromStart(int64_t position) override;
    int64_t SeekToEnd() override;
    bool SetLastWriteDosTime(uint32_t dosDateTime) override;
    bool Flush() override { return true; }

private:
    std::span<const uint8_t> bytes_;
    uint64_t position_ = 0;
};

}  // namespace mendlet
