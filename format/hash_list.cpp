/*
 * Turns a hash list into text and back, and indexes its entries by path. FormatHashList writes one
 * line per entry. ParseHashList cuts the text into lines, settles the version from the first, then
 * takes each line apart from the left with TakeField, which shortens it until only the path is
 * left. The version decides in both directions which header lines, tags and fields exist, so a
 * change of format has to be made in both functions. HashIndex folds case with LowerName, as the
 * parser's duplicate check does.
 */
#include "format/hash_list.h"

#include <charconv>
#include <unordered_set>

#include "format/game_files.h"
#include "format/hashes.h"

namespace mendlet {
namespace {

// HashingStream::Matches compares hashes as plain text against lower-case digits, so an upper-case
// hash is refused here instead of never matching later.
bool IsHash(const std::string& text) {
    if (text.size() != 2 * kHashBytes) return false;
    for (char c : text)
        if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'))) return false;
    return true;
}

bool ParseSize(const std::string& text, uint64_t& size) {
    // Twenty digits are enough for the largest uint64_t, 18446744073709551615; a twenty-digit
    // number above it fails in from_chars as out of range. The check of end refuses trailing text
    // such as "12x".
    if (text.empty() || text.size() > 20 || text[0] == '+' || text[0] == '-') return false;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), size);
    return error == std::errc() && end == text.data() + text.size();
}

// The next field up to a blank; the rest of the line stays in line.
std::string TakeField(std::string& line) {
    // Two blanks in a row give an empty field, which the parser's checks refuse. Without a blank
    // the whole line is the field and line becomes empty.
    const size_t blank = line.find(' ');
    std::string field = line.substr(0, blank);
    line = blank == std::string::npos ? std::string() : line.substr(blank + 1);
    return field;
}

bool ParseU32(const std::string& text, uint32_t& value) {
    uint64_t wide = 0;
    if (!ParseSize(text, wide) || wide > UINT32_MAX) return false;
    value = static_cast<uint32_t>(wide);
    return true;
}

// The value of a header line "<tag> <value>"; false when the line is another.
bool HeaderField(const std::string& line, const std::string& tag, std::string& value) {
    // The blank is part of the match, so "from" alone fails while "from " gives an empty value.
    if (line.compare(0, tag.size() + 1, tag + " ") != 0) return false;
    value = line.substr(tag.size() + 1);
    return true;
}

std::string FirstLine(uint32_t version) { return "mendlet-hashes " + std::to_string(version); }

// The rest of a version 3 "pad" line: kind, target size, time, then "<PAD path>|<target>".
bool ParsePadBinding(std::string& line, HashEntry& entry) {
    const std::string kind = TakeField(line);
    if (kind.size() != 1 || (kind[0] != 'A' && kind[0] != 'P' && kind[0] != 'D')) return false;
    entry.Kind = static_cast<uint8_t>(kind[0]);
    if (!ParseU32(TakeField(line), entry.TargetSize) || !ParseU32(TakeField(line), entry.FileTime)) return false;
    // The last bar divides, since a target name cannot hold one: "a|b.pad|c.dat" gives the path
    // "a|b.pad" and the target "c.dat". Only the path stays in line, where ParseHashList picks it
    // up.
    const size_t bar = line.rfind('|');
    if (bar == std::string::npos) return false;
    entry.TargetName = line.substr(bar + 1);
    line.resize(bar);
    return !entry.TargetName.empty();
}

}  // namespace

HashIndex::HashIndex(const std::vector<HashEntry>& entries) {
    byPath_.reserve(entries.size());
    // emplace keeps the first entry of a repeated path and reports the second as not inserted. It
    // stands before the && so that later entries are still added once unique_ is false.
    for (const HashEntry& entry : entries) unique_ = byPath_.emplace(LowerName(entry.Path), &entry).second && unique_;
}

const HashEntry* HashIndex::Find(const std::string& path) const {
    const auto found = byPath_.find(LowerName(path));
    return found == byPath_.end() ? nullptr : found->second;
}

std::string FormatHashList(const HashList& list) {
    const bool v2 = list.Version < kBindingHashListVersion;
    const bool whole = list.Version >= kWholeSourcesHashListVersion;
    std::string text = FirstLine(list.Version) + "\r\n";
    if (!v2) {
        text += "from " + list.FromVersion + "\r\nlanguage " + list.UpdateLanguage + "\r\nto " + list.ToVersion + "\r\n";
        for (const HashEntry& e : list.Controls) text += "file " + e.Hash + " " + e.Path + "\r\n";
    }
    for (const HashEntry& e : list.Pads) {
        if (v2) {
            text += "pad " + e.Hash + " " + e.Path + "\r\n";
            continue;
        }
        text += "pad " + e.Hash + " " + static_cast<char>(e.Kind) + " " + std::to_string(e.TargetSize) + " " +
                std::to_string(e.FileTime) + " " + e.Path + "|" + e.TargetName + "\r\n";
    }
    for (const HashEntry& e : list.Produced)
        text += "new " + std::to_string(e.Size) + " " + e.Hash + " " + e.Path + "\r\n";
    for (const HashEntry& e : list.Sources)
        text += "old " + std::to_string(e.Size) + " " + e.Hash + " " + (whole ? e.WholeHash + " " : "") + e.Path + "\r\n";
    // A version 2 list ends here: ParseHashList refuses "game" and "same" lines below version 3.
    if (v2) return text;
    for (const HashEntry& e : list.Game) text += "game " + std::to_string(e.Size) + " " + e.Hash + " " + e.Path + "\r\n";
    for (const HashEntry& e : list.Same) text += "same " + e.Base + " " + e.Path + "\r\n";
    return text;
}

bool ParseHashList(const std::string& text, HashList& list) {
    // The list is filled as the lines are read, so after a false return it may hold only part of
    // the text's entries.
    list = HashList{};
    std::vector<std::string> lines;
    for (size_t start = 0; start < text.size();) {
        size_t end = text.find('\n', start);
        if (end == std::string::npos) end = text.size();
        lines.push_back(text.substr(start, end - start));
        if (!lines.back().empty() && lines.back().back() == '\r') lines.back().pop_back();
        start = end + 1;
    }
    if (lines.empty()) return false;
    list.Version = 0;
    for (const uint32_t version : {2u, kBindingHashListVersion, kHashListVersion})
        if (lines[0] == FirstLine(version)) list.Version = version;
    if (list.Version == 0) return false;
    const bool bound = list.Version >= kBindingHashListVersion;
    size_t next = 1;
    if (bound) {
        if (lines.size() < 4 || !HeaderField(lines[1], "from", list.FromVersion) ||
            !HeaderField(lines[2], "language", list.UpdateLanguage) || !HeaderField(lines[3], "to", list.ToVersion))
            return false;
        next = 4;
    }
    // Each kind's paths seen so far, lower-cased: a path twice in one kind is refused.
    std::unordered_set<std::string> seen[6];
    for (; next < lines.size(); ++next) {
        std::string line = std::move(lines[next]);
        if (line.empty()) continue;
        const std::string tag = TakeField(line);
        HashEntry entry;
        std::vector<HashEntry>* into = nullptr;
        int kind = 0;
        if (tag == "pad") {
            into = &list.Pads;
            entry.Hash = TakeField(line);
            if (bound && !ParsePadBinding(line, entry)) return false;
        } else if (tag == "file" && bound) {
            into = &list.Controls;
            kind = 1;
            entry.Hash = TakeField(line);
        } else if (tag == "new" || tag == "old") {
            into = tag == "new" ? &list.Produced : &list.Sources;
            kind = tag == "new" ? 2 : 3;
            if (!ParseSize(TakeField(line), entry.Size)) return false;
            entry.Hash = TakeField(line);
            // A version 4 "old" line has two hashes: the fingerprint is already in Hash, and the
            // piece hash is taken here. In an older list the path follows the first hash at once.
            if (kind == 3 && list.Version >= kWholeSourcesHashListVersion) {
                entry.WholeHash = TakeField(line);
                if (!IsHash(entry.WholeHash)) return false;
            }
        } else if (tag == "game" && bound) {
            into = &list.Game;
            kind = 4;
            if (!ParseSize(TakeField(line), entry.Size)) return false;
            entry.Hash = TakeField(line);
        } else if (tag == "same" && bound) {
            // One name may be listed under several bases, so the key joins both: "1.0|a.dat" and
            // "1.1|a.dat" pass together, a second "1.0|A.DAT" does not. These entries carry no
            // hash, hence the continue past the common checks.
            entry.Base = TakeField(line);
            if (entry.Base.empty() || !IsSafeTargetName(line) || !seen[5].insert(entry.Base + "|" + LowerName(line)).second)
                return false;
            entry.Path = line;
            list.Same.push_back(std::move(entry));
            continue;
        } else {
            return false;
        }
        entry.Path = line;
        // Each kind has its own set, because a "new" and an "old" line may name the same PAD path.
        if (!IsHash(entry.Hash) || entry.Path.empty() || !seen[kind].insert(LowerName(entry.Path)).second) return false;
        if (kind == 4 && !IsSafeTargetName(entry.Path)) return false;
        into->push_back(std::move(entry));
    }
    return true;
}

}  // namespace mendlet
