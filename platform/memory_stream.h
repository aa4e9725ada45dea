#pragma once
// A file held in memory: the engine's core reads and writes through FileStream, and the
// publisher's tool and the tests hand it bytes instead of files.

#include <cstdint>
#include <optional>
#include <vector>

#include "platform/file_stream.h"

namespace mendlet {

class MemoryStream final : public FileStream {
public:
    MemoryStream() = default;
    explicit MemoryStream(std::vector<uint8_t> bytes) : bytes_(std::move(bytes)) {}

    bool Read(void* buffer, uint32_t size, uint32_t& got) override;
    // Writes at the position, growing the stream as needed.
    bool Write(const void* buffer, uint32_t size, uint32_t& put) override;
    int64_t SeekFromStart(int64_t position) override;
    int64_t SeekToEnd() override;
    bool SetLastWriteDosTime(uint32_t dosDateTime) override;
    bool Flush() override { return true; }

    const std::vector<uint8_t>& Bytes() const { return bytes_; }
    std::vector<uint8_t> Take() { return std::move(bytes_); }
    std::optional<uint32_t> LastWriteDosTime() const { return dosTime_; }

private:
    std::vector<uint8_t> bytes_;
    uint64_t position_ = 0;
    std::optional<uint32_t> dosTime_;
};

}  // namespace mendlet
