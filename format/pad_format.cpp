/*
 * Encodes PAD headers and commands by appending to a byte string, and decodes them from a file by
 * handing the header's parsing templates a small adapter over ReadExact. Both directions keep the
 * same field order and little-endian numbers, so a change to one needs the same change in the
 * other.
 */
#include "format/pad_format.h"

namespace mendlet {
namespace {

// Straight from the file, so that the scan reads no more than the header.
struct StreamBytes {
    FileStream& from;
    ExactRead Take(void* buffer, uint32_t size) { return ReadExact(from, buffer, size); }
};

// 0x01020304 is appended as 04 03 02 01, whatever the machine's own byte order.
void AppendPadU32(std::string& out, uint32_t value) {  // little-endian
    for (int i = 0; i < 4; ++i) out += static_cast<char>(value >> (8 * i) & 0xFF);
}

}  // namespace

std::string PadFolderFor(const std::string& baseVersion) {
    if (baseVersion == "1.0") return "data\\CD_1.0\\";
    if (baseVersion == "1.01") return "data\\CD_1.01\\";
    return std::string();
}

void AppendPadHeader(std::string& out, const PadHeader& header) {
    out += static_cast<char>(header.Kind);                // Kind
    AppendPadU32(out, header.TargetSize);                 // TargetSize
    out += static_cast<char>(header.Name.size() & 0xFF);  // NameLength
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

// Nothing seeks here: the file must stand at its first byte, and after Ok it stands at the body,
// ready for ReadPadCommand.
PadRead ReadPadHeaderFields(FileStream& pad, PadHeader& header) {
    StreamBytes in{pad};
    return ParsePadHeader(in, header);
}

PadRead ReadPadCommand(FileStream& pad, PadCommand& command) {
    StreamBytes in{pad};
    return ParsePadCommand(in, command);
}

}  // namespace mendlet
