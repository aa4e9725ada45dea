#pragma once
// The medium's files: where a base's PAD files go, what the hash list says of the control files
// and of each PAD file, and the PAD header's fields as the tool shows them.

#include <cstdint>
#include <filesystem>
#include <span>
#include <string>
#include <vector>

#include "format/hash_list.h"
#include "format/pad_format.h"

namespace mendlet::pack {

// A kind byte as text: the letter, or its hex value when it is not printable.
std::string KindText(uint8_t kind);

// A file or folder of the medium, from the updater's own relative path ("data\\hashes.txt").
std::filesystem::path MediumPath(const std::filesystem::path& medium, const std::string& relative);

// The medium's PAD folder for a base version, from the updater's own relative path.
std::filesystem::path PadFolderPath(const std::filesystem::path& medium, const std::string& version);

// The hash list's header and control entries: the manifest's fields as data.bin's bytes say
// them, and the hashes of those bytes and of the notice's.
void ListControls(std::span<const uint8_t> manifest, std::span<const uint8_t> notice, HashList& hashes);

// The hash list's entries for one PAD file, by the updater's own path of it: its own bytes bound
// to what its header says, what it produces (kinds A and P), the old copy it reads (kind P).
// kind is the change's; header is the one in pad.
void ListPad(const std::string& padPath, uint8_t kind, const PadHeader& header, std::span<const uint8_t> pad,
             std::span<const uint8_t> now, std::span<const uint8_t> old, HashList& hashes);

// Where a medium's hash list departs from the one its files call for, a line each. A list of
// the old version is one of them.
std::vector<std::string> HashListDifferences(const HashList& needed, const HashList& listed);

// A DOS date and time as "YYYY-MM-DD hh:mm:ss".
std::string DosTimeText(uint32_t dosTime);

}  // namespace mendlet::pack
