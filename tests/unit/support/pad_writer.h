#pragma once
// Builds PAD files byte by byte for tests, damaged ones included. Not shipped.

#include <cstdint>
#include <algorithm>
#include <string>

namespace mendlet::test {

class PadWriter {
public:
    // The header; nameLength defaults to the name's size (give another to damage it).
    PadWriter& Header(uint8_t kind, uint32_t targetSize, const std::string& name, uint32_t fileTime);
    PadWriter& Header(uint8_t kind, uint32_t targetSize, const std::string& name, uint32_t fileTime,
                      uint8_t nameLength);
    PadWriter& Read(uint32_t sourceOffset, uint32_t count);  // 'R'
    PadWriter& Write(const std::string& data);               // 'W' with Count = data size
    PadWriter& WriteCount(uint32_t count, const std::string& data);  // 'W' with any Count
    PadWriter& Byte(uint8_t b);
    PadWriter& U32(uint32_t v);
    PadWriter& Raw(const std::string& bytes);
    PadWriter& Cut(size_t size);  // drops everything from size on

    const std::string& bytes() const { return bytes_; }
    operator const std::string&() const { return bytes_; }

private:
    std::string bytes_;
};

// Bytes that differ from place to place, so a range copied from the wrong place, or a chunk
// written twice or skipped, shows.
std::string Pattern(size_t size, uint32_t seed);

}  // namespace mendlet::test
