#pragma once
// The medium's hash list, data\hashes.txt: what every file of the medium that drives a change,
// every game file the update produces and every old copy it reads from a disc must be. Written
// by mendlet-pack, checked by the updater. A short text, one entry a line, CR LF (LF alone is
// read too):
//
//   mendlet-hashes 4
//   from <text>                               the manifest's three fields, as data.bin says them
//   language <text>
//   to <text>
//   file <hash> <path>                        a control file: data.bin, data\Update.txt
//   pad <hash> <kind> <size> <time> <PAD path>|<target name>
//                                             the PAD file's own bytes, and what its header says:
//                                             kind A, P or D, target size and DOS time in decimal
//   new <size> <piece hash> <PAD path>        the game file that PAD file produces (kinds A, P)
//   old <size> <fingerprint> <piece hash> <PAD path>
//                                             the old copy that PAD file reads (kind P): its
//                                             fingerprint, for the disc, and its piece hash, by
//                                             which an installed game file can stand for it
//   game <size> <piece hash> <name>           every file of the new game the publisher lets be
//                                             checked, by its name (the folder rule places it)
//   same <base> <name>                        that base's disc holds the game file's very bytes,
//                                             where the updater looks for its old copy
//
// A game file that its base's PAD files do not make and its disc does not hold can be checked
// but not repaired. Older lists are still read, with their Version: version 3 had no piece hash
// in its "old" entries, so its old copies come from the discs alone; version 2 had, besides, no
// header, no "file", "game" or "same" entries and "pad <hash> <PAD path>" alone. A target name
// never holds "|" (Windows refuses it in a name).
//
// Hashes are BLAKE2b-256, 64 lower-case hex digits (format/hashes.h says how each is taken).
// Paths are the updater's own ("data\CD_1.0\tamsel.pad"), the rest of the line after the fields,
// compared without regard to case.

#include <cstdint>
#include <string>
#include <unordered_map>
#include <vector>

namespace mendlet {

inline constexpr const char* kHashListPath = "data\\hashes.txt";
inline constexpr uint32_t kHashListVersion = 4;
// The first version that binds each PAD file to what it does and covers the control files.
inline constexpr uint32_t kBindingHashListVersion = 3;
// The first version that names each old copy whole.
inline constexpr uint32_t kWholeSourcesHashListVersion = 4;

struct HashEntry {
    std::string Path;
    uint64_t Size = 0;  // not for "pad" and "file" entries
    std::string Hash;
    // "pad" entries of version 3: what the PAD file's header must say.
    uint8_t Kind = 0;
    uint32_t TargetSize = 0;
    uint32_t FileTime = 0;
    std::string TargetName{};
    // "same" entries: the base version whose disc holds the file.
    std::string Base{};
    // "old" entries of version 4: the old copy's piece hash (Hash is its fingerprint).
    std::string WholeHash{};
};

struct HashList {
    uint32_t Version = kHashListVersion;
    // Version 3 on: the manifest's fields, and the control files' entries.
    std::string FromVersion;
    std::string UpdateLanguage;
    std::string ToVersion;
    std::vector<HashEntry> Controls;  // "file"
    std::vector<HashEntry> Pads;
    std::vector<HashEntry> Produced;
    std::vector<HashEntry> Sources;  // "old"
    std::vector<HashEntry> Game;     // "game": Path is the game file's name
    std::vector<HashEntry> Same;     // "same": Path is the game file's name, Base the version
};

// One kind of entry by path, without regard to case, for look-ups in constant time. Refers to
// the entries, which must outlive it unchanged.
class HashIndex {
public:
    explicit HashIndex(const std::vector<HashEntry>& entries);
    const HashEntry* Find(const std::string& path) const;
    // False when two entries share a path.
    bool Unique() const { return unique_; }

private:
    std::unordered_map<std::string, const HashEntry*> byPath_;
    bool unique_ = true;
};

std::string FormatHashList(const HashList& list);
// False for a text that is not a hash list: an unknown first line or entry, a field out of
// form, a header out of place, a path listed twice in one kind of entry. Linear in the text's
// size.
bool ParseHashList(const std::string& text, HashList& list);

}  // namespace mendlet
