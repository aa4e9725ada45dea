#include "patchset/pad_format.h"

namespace mendlet {
namespace {

// Straight from the file, so that the scan reads no more than the header.
struct StreamBytes {
    FileStream& from;
    ExactRead Take(void* buffer, uint32_t size) { return ReadExact(from, buffer, size); }
};

}  // namespace

std::string PadFolderFor(const std::string& baseVersion) {
    if (baseVersion == "1.0") return "data\\CD_1.0\\";
    if (baseVersion == "1.01") return "data\\CD_1.01\\";
    return std::string();
}

PadRead ReadPadHeaderFields(FileStream& pad, PadHeader& header) {
    StreamBytes in{pad};
    return ParsePadHeader(in, header);
}

PadRead ReadPadCommand(FileStream& pad, PadCommand& command) {
    StreamBytes in{pad};
    return ParsePadCommand(in, command);
}

}  // namespace mendlet
