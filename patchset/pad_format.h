#pragma once
// The PAD file format, in one place: a header, then a stream of "R" and "W" commands.
// Used by the scan (header only) and by the patcher (header dropped, then the commands).
//
//   offset 0             1 byte   Kind ('A', 'P', 'D'; any byte is accepted)
//   offset 1             4 bytes  TargetSize, little-endian
//   offset 5             1 byte   NameLength (0..255)
//   offset 6             n bytes  Name, no terminating zero
//   offset 6 + n         4 bytes  FileTime, MS-DOS date (high 16 bits) and time, local time
//   then commands:  'R' SourceOffset(4) Count(4)  |  'W' Count(4) then Count data bytes
// The end of the file where a command byte is expected ends the stream normally.

#include <cstdint>
#include <string>

#include "platform/system_services.h"

namespace mendlet {

struct PadHeader {
    uint8_t Kind = 0;
    uint32_t TargetSize = 0;
    std::string Name;  // all NameLength bytes, as stored
    uint32_t FileTime = 0;

    // The name up to its first zero byte.
    std::string TargetName() const { return Name.substr(0, Name.find('\0')); }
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

// The update medium's PAD folder for an installed base version ("data\CD_1.0\" for "1.0",
// "data\CD_1.01\" for "1.01"); empty for any other version.
std::string PadFolderFor(const std::string& baseVersion);

// The encoder: appends a header or a command to a PAD file's bytes. NameLength is the name's
// size (at most 255) unless given; tests give another to make damaged files.
void AppendPadHeader(std::string& out, const PadHeader& header);
void AppendPadHeader(std::string& out, const PadHeader& header, uint8_t nameLength);
void AppendPadRead(std::string& out, uint32_t sourceOffset, uint32_t count);
// The 'W' command byte and its Count; the caller appends the Count data bytes.
void AppendPadWrite(std::string& out, uint32_t count);
void AppendPadU32(std::string& out, uint32_t value);  // little-endian

// Reads the header from the start of the file.
PadRead ReadPadHeaderFields(FileStream& pad, PadHeader& header);

// Reads the next command. After a 'W' command the file stands at its Count data bytes, which
// the caller consumes before asking for the next command.
PadRead ReadPadCommand(FileStream& pad, PadCommand& command);

}  // namespace mendlet
