#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "platform/file_stream.h"

namespace mendlet {

// Where a record's old copy comes from, decided while preparing.
enum class OldCopySource {
    Disc,       // the game disc, which is asked for: every record of a medium whose list does not
                // name the old copies whole, and a record whose installed file is not the old copy
    Installed,  // the installed game file, which hashes as the old copy
    None,       // none is read: kinds A and D, and a game file that is the new one already
};

// One PAD file's entry, as the scan found it.
struct PatchRecord {
    std::string PadPath;     // PAD folder + the file's listed name
    std::string TargetName;  // game file name from the header, case kept
    uint32_t TargetSize = 0;
    uint8_t Kind = 0;        // 'A', 'P' or 'D'
    uint32_t FileTime = 0;   // MS-DOS date (high 16 bits) and time (low 16 bits), local time

    // The PAD file, open from the scan until it is applied, with neither write nor delete
    // shared: the bytes applied are the bytes whose header and hash were checked.
    std::shared_ptr<FileStream> Pad{};
    // Its hash, from the same read as the header; empty when the medium has no hash list.
    std::string PadHash{};

    // From the medium's hash list, when it has one (empty hashes otherwise): the file the
    // record produces, and the old copy on the disc that a kind P record reads.
    uint64_t NewSize = 0;
    std::string NewHash{};
    uint64_t SourceSize = 0;
    std::string SourceFingerprint{};
    std::string SourceHash{};  // the old copy's piece hash, where the list names it whole
    OldCopySource Source = OldCopySource::Disc;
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
