/*
 * Appends headers, read and write operations and loose bytes to one string in call order, each
 * step returning the writer so that calls chain. The writer itself compares neither counts with
 * data nor one step with the next, so a test can build a file that contradicts itself.
 */
#include "support/pad_writer.h"

#include "format/pad_format.h"

namespace mendlet::test {

PadWriter& PadWriter::Header(uint8_t kind, uint32_t targetSize, const std::string& name, uint32_t fileTime) {
    return Header(kind, targetSize, name, fileTime, static_cast<uint8_t>(name.size()));
}

PadWriter& PadWriter::Header(uint8_t kind, uint32_t targetSize, const std::string& name, uint32_t fileTime,
                             uint8_t nameLength) {
    const size_t at = bytes_.size();
    AppendPadHeader(bytes_, PadHeader{kind, targetSize, name, fileTime});
    // Counted from where this header starts, so one appended after other bytes is patched in its
    // own place. The name stays whole; only its stated length changes.
    bytes_[at + 5] = static_cast<char>(nameLength);  // NameLength, as the damaged file has it
    return *this;
}

PadWriter& PadWriter::Read(uint32_t sourceOffset, uint32_t count) {
    AppendPadRead(bytes_, sourceOffset, count);
    return *this;
}

PadWriter& PadWriter::Write(const std::string& data) {
    return WriteCount(static_cast<uint32_t>(data.size()), data);
}

PadWriter& PadWriter::WriteCount(uint32_t count, const std::string& data) {
    // A count of 10 with 3 bytes of data leaves the operation 7 bytes short.
    AppendPadWrite(bytes_, count);
    return Raw(data);
}

PadWriter& PadWriter::Byte(uint8_t b) {
    bytes_ += static_cast<char>(b);
    return *this;
}

PadWriter& PadWriter::U32(uint32_t v) {
    for (int i = 0; i < 4; ++i) bytes_ += static_cast<char>(v >> (8 * i) & 0xFF);  // little-endian
    return *this;
}

PadWriter& PadWriter::Raw(const std::string& bytes) {
    bytes_ += bytes;
    return *this;
}

PadWriter& PadWriter::Cut(size_t size) {
    // Without the minimum, a size past the end would pad the string with zeros.
    bytes_.resize(std::min(size, bytes_.size()));
    return *this;
}

std::string Pattern(size_t size, uint32_t seed) {
    std::string s(size, '\0');
    for (size_t i = 0; i < size; ++i) {
        // Unsigned arithmetic wraps, so a seed gives the same bytes on every run, and a shorter
        // pattern is the start of a longer one. The top byte is used because the low bits of such
        // a generator repeat after a few steps.
        seed = seed * 1103515245u + 12345u;
        s[i] = static_cast<char>(seed >> 24);
    }
    return s;
}

}  // namespace mendlet::test
