#pragma once
// The PAD file format, in one place: a header, then a stream of "R" and "W" commands.
// Used by the scan (header only) and by the patcher (header dropped, then the commands).
//
//   offset 0             1 byte   Kind ('A', 'P', 'D'; the scan refuses any other byte)
//   offset 1             4 bytes  TargetSize, little-endian
//   offset 5             1 byte   NameLength (0..255)
//   offset 6             n bytes  Name, no terminating zero
//   offset 6 + n         4 bytes  FileTime, MS-DOS date (high 16 bits) and time, local time
//   then commands:  'R' SourceOffset(4) Count(4)  |  'W' Count(4) then Count data bytes
// The end of the file where a command byte is expected ends the stream normally.

#include <cstdint>
#include <string>

#include "platform/exact_read.h"
#include "platform/file_stream.h"

namespace mendlet {

struct PadHeader {
    uint8_t Kind = 0;
    uint32_t TargetSize = 0;
    std::string Name;  // all NameLength bytes, as stored
    uint32_t FileTime = 0;

    // The name up to its first zero byte.
    std::string TargetName() const { return Name.substr(0, Name.find('\0')); }
    // The header's own bytes in the file: the body starts there.
    uint64_t Size() const { return 10 + uint64_t{Name.size()}; }
};

enum class PadRead {
    Ok,          // the header, or one command, was read whole
    End,         // no command byte: the stream ended normally
    BadCommand,  // a byte other than 'R' or 'W' where a command byte belongs
    Truncated,   // the file ended inside the header or inside a command's numbers
    Failed,      // a read failed outright
};

struct PadCommand {
    uint8_t Code = 0;           // 'R' or 'W'; for BadCommand, the byte found
    uint32_t SourceOffset = 0;  // 'R' only
    uint32_t Count = 0;
};

constexpr uint8_t kPadRead = 'R';
constexpr uint8_t kPadWrite = 'W';

// What a PAD file does with its game file.
constexpr uint8_t kKindAll = 'A';     // built from the PAD file's own bytes
constexpr uint8_t kKindPatch = 'P';   // built from the old copy on the disc and the PAD file
constexpr uint8_t kKindDelete = 'D';  // removed

// The update medium's PAD folder for an installed base version ("data\CD_1.0\" for "1.0",
// "data\CD_1.01\" for "1.01"); empty for any other version.
std::string PadFolderFor(const std::string& baseVersion);

// The encoder: appends a header or a command to a PAD file's bytes. NameLength is the name's
// size (at most 255).
void AppendPadHeader(std::string& out, const PadHeader& header);
void AppendPadRead(std::string& out, uint32_t sourceOffset, uint32_t count);
// The 'W' command byte and its Count; the caller appends the Count data bytes.
void AppendPadWrite(std::string& out, uint32_t count);

// Reads the header from the start of the file.
PadRead ReadPadHeaderFields(FileStream& pad, PadHeader& header);

// Reads the next command. After a 'W' command the file stands at its Count data bytes, which
// the caller consumes before asking for the next command.
PadRead ReadPadCommand(FileStream& pad, PadCommand& command);

// The same two over any reader of bytes with ReadExact's results: `ExactRead Take(void*, uint32_t)`.
// The engine reads through a buffer of its own with these; the format is defined here only.
template <class Bytes>
PadRead ParsePadHeader(Bytes& in, PadHeader& header);
template <class Bytes>
PadRead ParsePadCommand(Bytes& in, PadCommand& command);

namespace pad_detail {

// Ok, End when the stream was already over, Truncated when it ended part-way.
template <class Bytes>
PadRead Take(Bytes& in, void* buffer, uint32_t size) {
    switch (in.Take(buffer, size)) {
        case ExactRead::Full: return PadRead::Ok;
        case ExactRead::Empty: return PadRead::End;
        case ExactRead::Partial: return PadRead::Truncated;
        case ExactRead::Failed: break;
    }
    return PadRead::Failed;
}

template <class Bytes>
PadRead TakeU8(Bytes& in, uint8_t& value) {
    PadRead r = Take(in, &value, 1);
    return r == PadRead::End ? PadRead::Truncated : r;  // inside a header, the end is too soon
}

// The little-endian number of 4 bytes at v.
inline uint32_t U32At(const uint8_t* v) {
    return uint32_t{v[0]} | uint32_t{v[1]} << 8 | uint32_t{v[2]} << 16 | uint32_t{v[3]} << 24;
}

// count little-endian numbers of 4 bytes each, read at once.
template <class Bytes>
PadRead TakeU32s(Bytes& in, uint32_t* values, uint32_t count) {
    uint8_t b[8] = {};
    PadRead r = Take(in, b, 4 * count);
    if (r == PadRead::End) return PadRead::Truncated;  // inside a header or command, the end is too soon
    if (r != PadRead::Ok) return r;
    for (uint32_t i = 0; i < count; ++i) values[i] = U32At(b + 4 * i);
    return PadRead::Ok;
}

template <class Bytes>
PadRead TakeU32(Bytes& in, uint32_t& value) {
    return TakeU32s(in, &value, 1);
}

}  // namespace pad_detail

template <class Bytes>
PadRead ParsePadHeader(Bytes& in, PadHeader& header) {
    using namespace pad_detail;
    header = PadHeader{};
    uint8_t nameLength = 0;
    PadRead r;
    if ((r = TakeU8(in, header.Kind)) != PadRead::Ok) return r;
    if ((r = TakeU32(in, header.TargetSize)) != PadRead::Ok) return r;
    if ((r = TakeU8(in, nameLength)) != PadRead::Ok) return r;
    header.Name.assign(nameLength, '\0');
    if (nameLength > 0) {
        r = Take(in, header.Name.data(), nameLength);
        if (r == PadRead::End) return PadRead::Truncated;
        if (r != PadRead::Ok) return r;
    }
    return TakeU32(in, header.FileTime);
}

template <class Bytes>
PadRead ParsePadCommand(Bytes& in, PadCommand& command) {
    using namespace pad_detail;
    command = PadCommand{};
    PadRead r = Take(in, &command.Code, 1);
    if (r != PadRead::Ok) return r;  // End: the stream is over
    if (command.Code == kPadRead) {
        uint32_t fields[2];  // SourceOffset, Count
        if ((r = TakeU32s(in, fields, 2)) != PadRead::Ok) return r;
        command.SourceOffset = fields[0];
        command.Count = fields[1];
        return PadRead::Ok;
    }
    if (command.Code == kPadWrite) return TakeU32(in, command.Count);
    return PadRead::BadCommand;
}

}  // namespace mendlet
