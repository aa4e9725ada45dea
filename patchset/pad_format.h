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

// What a PAD file does with its game file (any other kind leaves the file alone).
constexpr uint8_t kKindAll = 'A';     // built from the PAD file's own bytes
constexpr uint8_t kKindPatch = 'P';   // built from the old copy on the disc and the PAD file
constexpr uint8_t kKindDelete = 'D';  // removed

// The update medium's PAD folder for an installed base version ("data\CD_1.0\" for "1.0",
// "data\CD_1.01\" for "1.01"); empty for any other version.
std::string PadFolderFor(const std::string& baseVersion);

// Reads the header from the start of the file.
PadRead ReadPadHeaderFields(FileStream& pad, PadHeader& header);

// Reads the next command. After a 'W' command the file stands at its Count data bytes, which
// the caller consumes before asking for the next command.
PadRead ReadPadCommand(FileStream& pad, PadCommand& command);

}  // namespace mendlet
