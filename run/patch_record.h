#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace mendlet {

// One PAD file's entry, as the scan found it.
struct PatchRecord {
    std::string PadPath;     // PAD folder + the file's listed name
    std::string TargetName;  // game file name from the header, case kept
    uint32_t TargetSize = 0;
    uint8_t Kind = 0;        // 'A', 'P' or 'D'
    uint32_t FileTime = 0;   // MS-DOS date (high 16 bits) and time (low 16 bits), local time

    // From the medium's hash list, when it has one (empty hashes otherwise): the file the
    // record produces, and the old copy on the disc that a kind P record reads.
    uint64_t NewSize = 0;
    std::string NewHash{};
    uint64_t SourceSize = 0;
    std::string SourceFingerprint{};
};

// Records in scan order; grows as needed.
using PatchList = std::vector<PatchRecord>;

// A navy run of the summary text; positions count every line break as two characters.
struct HighlightSpan {
    int32_t Start = 0;
    int32_t Length = 0;
    friend bool operator==(const HighlightSpan&, const HighlightSpan&) = default;
};

}  // namespace mendlet
