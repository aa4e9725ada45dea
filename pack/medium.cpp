/*
 * Builds the hash list that a medium's files call for and compares it with the list the medium
 * carries. ListControls fills in the header fields and control entries, ListPad adds the entries
 * of one PAD file per call, and HashListDifferences sets the filled list against the other and
 * returns a line of text per departure. The HashList passed by the caller is the state these calls
 * share; the path and text helpers keep none.
 */
#include "pack/medium.h"

#include <chrono>
#include <cstdio>

#include "apply/pad_apply.h"
#include "format/hashes.h"
#include "format/manifest.h"
#include "format/medium_files.h"
#include "format/pad_format.h"
#include "platform/dos_time.h"

namespace fs = std::filesystem;

namespace mendlet::pack {

// The range leaves out the space (0x20) and DEL (0x7F), which would be invisible in a message:
// 0x41 gives "A", 0x20 gives "0x20".
std::string KindText(uint8_t kind) {
    if (kind >= 0x21 && kind < 0x7F) return std::string(1, static_cast<char>(kind));
    char text[8];
    std::snprintf(text, sizeof text, "0x%02X", kind);
    return text;
}

fs::path MediumPath(const fs::path& medium, const std::string& relative) {
    fs::path path = medium;
    std::string part;
    // Split by hand because a backslash separates folders only on Windows; elsewhere it would
    // become part of a file name. Empty parts are dropped, so a leading, doubled or trailing
    // backslash changes nothing: "data\\hashes.txt" gives data, then hashes.txt, below medium.
    for (char c : relative) {
        if (c != '\\') {
            part += c;
        } else if (!part.empty()) {
            path /= part;
            part.clear();
        }
    }
    if (!part.empty()) path /= part;
    return path;
}

fs::path PadFolderPath(const fs::path& medium, const std::string& version) {
    return MediumPath(medium, PadFolderFor(version));
}

std::string DosTimeText(uint32_t dosTime) {
    const auto seconds = DosToUnix(dosTime);
    if (!seconds) return "not a valid date";
    // Rounds down, also below zero, so that inDay stays within 0 to 86399. For -1 second, days is
    // -(86400 / 86400) = -1 and inDay is 86399, shown as 23:59:59 of the day before; plain
    // division would give day 0 and a negative time.
    const int64_t days = *seconds >= 0 ? *seconds / 86400 : -((-*seconds + 86399) / 86400);
    const int64_t inDay = *seconds - days * 86400;
    const std::chrono::year_month_day ymd{std::chrono::sys_days{std::chrono::days{days}}};
    char text[32];
    std::snprintf(text, sizeof text, "%04d-%02u-%02u %02d:%02d:%02d", static_cast<int>(ymd.year()),
                  static_cast<unsigned>(ymd.month()), static_cast<unsigned>(ymd.day()), static_cast<int>(inDay / 3600),
                  static_cast<int>(inDay / 60 % 60), static_cast<int>(inDay % 60));
    return text;
}

void ListControls(std::span<const uint8_t> manifest, std::span<const uint8_t> notice, HashList& hashes) {
    const UpdateManifest fields = ParseManifest(std::string(manifest.begin(), manifest.end()));
    hashes.FromVersion = fields.FromVersion;
    hashes.UpdateLanguage = fields.UpdateLanguage;
    hashes.ToVersion = fields.ToVersion;
    // Replaces the control entries rather than adding to them, and leaves the other lists alone.
    // The size stays 0 here, and so it does for PAD files in ListPad; HashListDifferences compares
    // it like the other fields.
    hashes.Controls = {{kManifestFile, 0, HashHex(manifest)}, {kNoticeFile, 0, HashHex(notice)}};
}

void ListPad(const std::string& padPath, uint8_t kind, const PadHeader& header, std::span<const uint8_t> pad,
             std::span<const uint8_t> now, std::span<const uint8_t> old, HashList& hashes) {
    // The updater compares the name it acts on, which ends at the first zero byte.
    hashes.Pads.push_back({padPath, 0, HashHex(pad), header.Kind, header.TargetSize, header.FileTime, header.TargetName()});
    // A deletion produces nothing and reads no old copy, so its PAD entry is its only one. The
    // other kinds go on to Produced, and a patch to Sources as well, all under the same padPath.
    if (kind == kKindDelete) return;
    hashes.Produced.push_back({padPath, now.size(), PieceHash(now)});
    if (kind != kKindPatch) return;
    // An old copy is listed with two hashes: the fingerprint in Hash and the piece hash of all its
    // bytes in WholeHash.
    HashEntry source{padPath, old.size(), FingerprintBytes(old)};
    source.WholeHash = PieceHash(old);
    hashes.Sources.push_back(std::move(source));
}

namespace {

std::string BindingText(const HashEntry& pad) {
    return "kind " + KindText(pad.Kind) + ", " + std::to_string(pad.TargetSize) + " bytes, " + DosTimeText(pad.FileTime) +
           ", for " + pad.TargetName;
}

}  // namespace

std::vector<std::string> HashListDifferences(const HashList& needed, const HashList& listed) {
    std::vector<std::string> differences;
    // Lists below this version get one line about their age instead of a header comparison, and
    // their control entries and PAD bindings are not compared, which would only repeat that
    // complaint for entry after entry.
    const bool bound = listed.Version >= kBindingHashListVersion;
    if (!bound) {
        differences.push_back("an old hash list (version " + std::to_string(listed.Version) +
                              "): it covers neither data.bin, nor the notice, nor what each PAD file does, and a "
                              "mendlet.exe built with a publisher's key refuses it; build the medium again with "
                              "this mendlet-pack");
    } else if (listed.FromVersion != needed.FromVersion || listed.UpdateLanguage != needed.UpdateLanguage ||
               listed.ToVersion != needed.ToVersion) {
        differences.push_back("the hash list's header says from " + listed.FromVersion + ", language " +
                              listed.UpdateLanguage + ", to " + listed.ToVersion + "; " + kManifestFile + " says from " +
                              needed.FromVersion + ", language " + needed.UpdateLanguage + ", to " + needed.ToVersion);
    }
    // Indexed: a list has an entry per PAD file, and a medium may have thousands.
    const auto compare = [&](const char* what, const std::vector<HashEntry>& want, const std::vector<HashEntry>& have) {
        const HashIndex wanted(want), had(have);
        for (const HashEntry& entry : want) {
            const HashEntry* found = had.Find(entry.Path);
            if (!found) {
                differences.push_back(std::string("the hash list has no \"") + what + "\" entry for " + entry.Path);
                continue;
            }
            // WholeHash counts only from the version that introduced it; in an older list its
            // absence would be told as a mismatch for each source.
            if (found->Size != entry.Size || found->Hash != entry.Hash ||
                (listed.Version >= kWholeSourcesHashListVersion && found->WholeHash != entry.WholeHash))
                differences.push_back(std::string("the hash list's \"") + what + "\" entry for " + entry.Path +
                                      " does not match the files");
            // Told apart from the hash check above, so one entry can give two lines: its bytes
            // differ, and what it claims about the header differs too.
            if (bound && (found->Kind != entry.Kind || found->TargetSize != entry.TargetSize ||
                          found->FileTime != entry.FileTime || found->TargetName != entry.TargetName))
                differences.push_back(std::string("the hash list's \"") + what + "\" entry for " + entry.Path +
                                      " says " + BindingText(*found) + "; the PAD file's header says " +
                                      BindingText(entry));
        }
        // The loop above cannot notice surplus entries, since it walks only the wanted ones; this
        // one goes the other way.
        for (const HashEntry& entry : have)
            if (!wanted.Find(entry.Path))
                differences.push_back(std::string("the hash list has a \"") + what + "\" entry for " + entry.Path +
                                      ", which the medium does not need");
    };
    if (bound) compare("file", needed.Controls, listed.Controls);
    compare("pad", needed.Pads, listed.Pads);
    compare("new", needed.Produced, listed.Produced);
    compare("old", needed.Sources, listed.Sources);
    return differences;
}

}  // namespace mendlet::pack
