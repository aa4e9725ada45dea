/*
 * Encodes and decodes PAD headers and commands; the append functions and the readers must agree on
 * field order and byte order. The readers keep no state but the stream's position, so the header
 * is read first, which leaves the stream at the first command. An early end becomes Truncated
 * everywhere except at a command byte, where it stays End.
 */
#include "patchset/pad_format.h"

#include "platform/exact_read.h"

namespace mendlet {
namespace {

// Ok, End when the stream was already over, Truncated when it ended part-way.
PadRead ReadExactly(FileStream& pad, void* buffer, uint32_t size) {
    switch (ReadExact(pad, buffer, size)) {
        case ExactRead::Full: return PadRead::Ok;
        case ExactRead::Empty: return PadRead::End;
        case ExactRead::Partial: return PadRead::Truncated;
        case ExactRead::Failed: break;
    }
    return PadRead::Failed;
}

PadRead ReadU32(FileStream& pad, uint32_t& value) {
    uint8_t b[4] = {};
    PadRead r = ReadExactly(pad, b, 4);
    if (r == PadRead::End) return PadRead::Truncated;  // inside a header or command, the end is too soon
    if (r != PadRead::Ok) return r;
    // Bytes 10 02 00 00 (hex) give 0x210, 528. Widening before the shift keeps a high top byte out
    // of a signed int's sign bit.
    value = uint32_t{b[0]} | uint32_t{b[1]} << 8 | uint32_t{b[2]} << 16 | uint32_t{b[3]} << 24;
    return PadRead::Ok;
}

PadRead ReadU8(FileStream& pad, uint8_t& value) {
    PadRead r = ReadExactly(pad, &value, 1);
    return r == PadRead::End ? PadRead::Truncated : r;
}

}  // namespace

std::string PadFolderFor(const std::string& baseVersion) {
    if (baseVersion == "1.0") return "data\\CD_1.0\\";
    if (baseVersion == "1.01") return "data\\CD_1.01\\";
    return std::string();
}

void AppendPadU32(std::string& out, uint32_t value) {
    for (int i = 0; i < 4; ++i) out += static_cast<char>(value >> (8 * i) & 0xFF);
}

void AppendPadHeader(std::string& out, const PadHeader& header) {
    AppendPadHeader(out, header, static_cast<uint8_t>(header.Name.size()));
}

// nameLength is not checked against Name, which is written whole: "ab" with length 1 makes the
// reader take "a" and start FileTime at 'b'.
void AppendPadHeader(std::string& out, const PadHeader& header, uint8_t nameLength) {
    out += static_cast<char>(header.Kind);  // Kind
    AppendPadU32(out, header.TargetSize);   // TargetSize
    out += static_cast<char>(nameLength);   // NameLength
    out += header.Name;                     // Name
    AppendPadU32(out, header.FileTime);     // FileTime
}

void AppendPadRead(std::string& out, uint32_t sourceOffset, uint32_t count) {
    out += static_cast<char>(kPadRead);
    AppendPadU32(out, sourceOffset);
    AppendPadU32(out, count);
}

void AppendPadWrite(std::string& out, uint32_t count) {
    out += static_cast<char>(kPadWrite);
    AppendPadU32(out, count);
}

PadRead ReadPadHeaderFields(FileStream& pad, PadHeader& header) {
    header = PadHeader{};
    uint8_t nameLength = 0;
    PadRead r;
    if ((r = ReadU8(pad, header.Kind)) != PadRead::Ok) return r;
    if ((r = ReadU32(pad, header.TargetSize)) != PadRead::Ok) return r;
    if ((r = ReadU8(pad, nameLength)) != PadRead::Ok) return r;
    // Sized before the read, so data() has room for all nameLength bytes, zero bytes included.
    header.Name.assign(nameLength, '\0');
    if (nameLength > 0) {
        r = ReadExactly(pad, header.Name.data(), nameLength);
        if (r == PadRead::End) return PadRead::Truncated;
        if (r != PadRead::Ok) return r;
    }
    return ReadU32(pad, header.FileTime);
}

PadRead ReadPadCommand(FileStream& pad, PadCommand& command) {
    command = PadCommand{};
    // Not ReadU8, which would turn the normal end of the stream into Truncated.
    PadRead r = ReadExactly(pad, &command.Code, 1);
    if (r != PadRead::Ok) return r;  // End: the stream is over
    if (command.Code == kPadRead) {
        if ((r = ReadU32(pad, command.SourceOffset)) != PadRead::Ok) return r;
        return ReadU32(pad, command.Count);
    }
    // The data bytes stay unread, so asking for another command now would take the first of them
    // as its code.
    if (command.Code == kPadWrite) return ReadU32(pad, command.Count);
    return PadRead::BadCommand;
}

}  // namespace mendlet
