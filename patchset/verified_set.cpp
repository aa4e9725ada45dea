#include "patchset/verified_set.h"

#include <optional>
#include <unordered_set>
#include <utility>
#include <vector>

#include "format/game_files.h"
#include "format/hash_list.h"
#include "format/hashes.h"
#include "format/manifest.h"
#include "format/medium_files.h"
#include "format/pad_format.h"
#include "format/signature.h"
#include "platform/text_file.h"
#include "run/error_report.h"

namespace mendlet {
namespace {

// A list of a few hundred entries is a few dozen kilobytes; anything far larger is not one.
constexpr uint32_t kHashListLimit = 4u << 20;

bool ReadWhole(RunContext& run, const std::string& path, std::string& text) {
    const WholeRead read = ReadWholeFile(run.os, path, ShareMode::None, kHashListLimit, text);
    if (read == WholeRead::Unreadable) run.LogFailure("read", path);
    return read == WholeRead::Read;
}

std::string ChangedText(const std::string& path) {
    return "This file of the update is missing, damaged or changed: " + path + kNoChangesDone;
}

void Refuse(RunContext& run, const std::string& why, const std::string& path) {
    run.Log("not as listed: " + path + ": " + why);
    run.Fail(ChangedText(path));
}

bool InFolder(const std::string& path, const std::string& folder) {
    return path.size() > folder.size() && LowerName(path.substr(0, folder.size())) == LowerName(folder) &&
           path.find('\\', folder.size()) == std::string::npos;
}

// The box goes on the desktop: no screen is up yet.
void RefuseMedium(RunContext& run, const std::string& log, const std::string& text) {
    run.Log(log);
    run.Log("error shown: " + text);
    ShowErrorBox(run.screens, Owner::Application, text);
    run.EndRun();
}

void RefuseList(RunContext& run, const std::string& why) {
    RefuseMedium(run, std::string("damaged: ") + kHashListPath + ": " + why,
                 std::string("Error reading file: ") + kHashListPath + kNoChangesDone);
}

void NotFromPublisher(RunContext& run, const std::string& why) {
    RefuseMedium(run, "not signed: " + why,
                 std::string("This update is not from the game's publisher, or it has been altered.") + kNoChangesDone);
}

// A control file the list does not vouch for: refused as not the publisher's when this program
// requires the publisher's signature, otherwise as a damaged medium.
void RefuseControl(RunContext& run, bool signedOnly, const std::string& why, const std::string& path) {
    if (signedOnly) return NotFromPublisher(run, path + ": " + why);
    RefuseMedium(run, "not as listed: " + path + ": " + why, ChangedText(path));
}

// The manifest or the notice, read once. One that cannot be read is reported as ever where it
// is used; one too large is refused before anything else is looked at.
bool ReadControl(RunContext& run, const std::string& path, std::optional<std::string>& into) {
    std::string text;
    switch (ReadWholeFile(run.os, path, ShareMode::Read, kControlFileLimit, text)) {
        case WholeRead::Read: into = std::move(text); return true;
        case WholeRead::Unreadable: into.reset(); return true;
        case WholeRead::TooLarge: break;
    }
    into.reset();
    RefuseMedium(run, "damaged: " + path + ": larger than " + std::to_string(kControlFileLimit) + " bytes",
                 ChangedText(path));
    return false;
}

}  // namespace

void VerifyMedium(RunContext& run) {
    UpdateState& s = run.state;
    if (!ReadControl(run, kManifestFile, s.ManifestText) || !ReadControl(run, kNoticeFile, s.NoticeText)) return;

    const bool signedOnly = !s.PublisherKey.empty();
    if (!run.os.FileExists(kHashListPath)) {
        if (signedOnly) return NotFromPublisher(run, std::string("no ") + kHashListPath);
        run.Log("hash list: none, the files are not verified");
        return;
    }
    std::string text;
    const bool read = ReadWhole(run, kHashListPath, text);
    // The signature covers the very bytes that are then parsed.
    if (signedOnly && read) {
        const std::optional<PublicKey> key = ParsePublicKey(s.PublisherKey);
        std::string signature;
        if (!key) return NotFromPublisher(run, "the built-in key is not a minisign public key");
        if (!run.os.FileExists(kSignaturePath) || !ReadWhole(run, kSignaturePath, signature))
            return NotFromPublisher(run, std::string("no readable ") + kSignaturePath);
        switch (VerifySignature(text, signature, *key)) {
            case SignatureCheck::Valid: run.Log("hash list: signed by the publisher"); break;
            case SignatureCheck::Malformed: return NotFromPublisher(run, "the signature file is damaged");
            case SignatureCheck::OtherKey: return NotFromPublisher(run, "signed with another key");
            case SignatureCheck::Invalid: return NotFromPublisher(run, "the list changed after it was signed");
        }
    }
    HashList list;
    if (!read || !ParseHashList(text, list))
        return RefuseList(run, read ? "it does not parse" : "it cannot be read, or it is too large");
    // The game files' names as the system reads them; their paths are checked once the game's
    // folder is known.
    for (const std::vector<HashEntry>* entries : {&list.Game, &list.Same})
        for (const HashEntry& entry : *entries)
            if (CheckGameFileName(run.os, entry.Path) != GameFileName::Safe)
                return RefuseList(run, "an unsafe game file name: " + entry.Path);
    if (list.Version < kBindingHashListVersion) {
        // Its signature covers neither the manifest nor the notice nor what a PAD file does.
        if (signedOnly) return NotFromPublisher(run, "a hash list of version 2, which covers too little");
        run.Log("hash list: version 2, the manifest and the notice are not verified");
    } else {
        const HashIndex controls(list.Controls);
        for (const auto& [path, bytes] : {std::pair{kManifestFile, &s.ManifestText}, std::pair{kNoticeFile, &s.NoticeText}}) {
            const HashEntry* entry = controls.Find(path);
            if (!entry) return RefuseControl(run, signedOnly, "not in the hash list", path);
            // One that cannot be read is reported as ever where it is used, and never shown.
            if (*bytes && HashHex({reinterpret_cast<const uint8_t*>((*bytes)->data()), (*bytes)->size()}) != entry->Hash)
                return RefuseControl(run, signedOnly, "its hash differs", path);
        }
        if (s.ManifestText) {
            const UpdateManifest fields = ParseManifest(*s.ManifestText);
            if (fields.FromVersion != list.FromVersion || fields.UpdateLanguage != list.UpdateLanguage ||
                fields.ToVersion != list.ToVersion)
                return RefuseControl(run, signedOnly, "its fields differ from the hash list's", kManifestFile);
        }
        run.Log("hash list: the manifest and the notice verified");
    }
    s.Hashes = std::move(list);
}

void VerifyPatchSet(RunContext& run) {
    UpdateState& s = run.state;
    if (!s.Hashes) return;
    const HashList& list = *s.Hashes;
    const bool bound = list.Version >= kBindingHashListVersion;
    const HashIndex pads(list.Pads), produced(list.Produced), sources(list.Sources);

    // A game file's path in this game's folder, the temporary file's name included, must be
    // one the system takes: a repair writes there.
    for (const std::vector<HashEntry>* entries : {&list.Game, &list.Same})
        for (const HashEntry& entry : *entries)
            if (CheckGameFileName(run.os, entry.Path, s.InstallDir) != GameFileName::Safe)
                return Refuse(run, "too long a path in the game's folder: " + entry.Path, kHashListPath);

    const std::string folder = PadFolderFor(s.InstalledVersion);
    std::unordered_set<std::string> scanned;
    for (PatchList* records : {&s.DiscOneList, &s.DiscTwoList}) {
        for (PatchRecord& record : *records) {
            scanned.insert(LowerName(record.PadPath));
            const HashEntry* pad = pads.Find(record.PadPath);
            if (!pad) return Refuse(run, "not in the hash list", record.PadPath);
            if (record.PadHash != pad->Hash) return Refuse(run, "its hash differs", record.PadPath);
            // The header the run acts on is the one the publisher listed.
            if (bound && (record.Kind != pad->Kind || record.TargetSize != pad->TargetSize ||
                          record.FileTime != pad->FileTime || record.TargetName != pad->TargetName))
                return Refuse(run, "its header differs from its entry", record.PadPath);
            if (record.Kind == kKindDelete) continue;
            const HashEntry* made = produced.Find(record.PadPath);
            if (!made) return Refuse(run, "the list has no entry for the file it produces", record.PadPath);
            if (made->Size != record.TargetSize)
                return Refuse(run, "its target size differs from the hash list's", record.PadPath);
            record.NewSize = made->Size;
            record.NewHash = made->Hash;
            if (record.Kind != kKindPatch) continue;
            const HashEntry* source = sources.Find(record.PadPath);
            if (!source) return Refuse(run, "the list has no entry for the old copy it reads", record.PadPath);
            record.SourceSize = source->Size;
            record.SourceFingerprint = source->Hash;
            record.SourceHash = source->WholeHash;
        }
    }
    // A PAD file taken off the medium would leave its game file old under the new version.
    for (const HashEntry& pad : list.Pads)
        if (InFolder(pad.Path, folder) && !scanned.count(LowerName(pad.Path)))
            return Refuse(run, "listed but not in the PAD folder", pad.Path);
    run.Log("hash list: every PAD file verified");
}

}  // namespace mendlet
