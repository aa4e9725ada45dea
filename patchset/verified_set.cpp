#include "patchset/verified_set.h"

#include <optional>
#include <vector>

#include "format/game_files.h"
#include "format/hash_list.h"
#include "format/pad_format.h"
#include "format/signature.h"
#include "platform/exact_read.h"
#include "run/error_report.h"

namespace mendlet {
namespace {

// A list of a few hundred entries is a few dozen kilobytes; anything far larger is not one.
constexpr uint32_t kHashListLimit = 4u << 20;
constexpr uint32_t kChunk = 1u << 16;

bool ReadWhole(RunContext& run, const std::string& path, std::string& text) {
    auto file = run.os.OpenRead(path, ShareMode::None);
    if (!file) {
        run.LogFailure("open", path);
        return false;
    }
    const int64_t size = file->SeekToEnd();
    if (size < 0 || size > kHashListLimit || file->SeekFromStart(0) != 0) return false;
    text.assign(static_cast<size_t>(size), '\0');
    uint32_t got = 0;
    return ReadUpTo(*file, text.data(), static_cast<uint32_t>(size), got) && got == size;
}

// The PAD file's hash, or empty when it cannot be read.
std::string HashOfFile(RunContext& run, const std::string& path) {
    auto file = run.os.OpenRead(path, ShareMode::None);
    if (!file) {
        run.LogFailure("open", path);
        return std::string();
    }
    Blake2b hash;
    std::vector<uint8_t> buffer(kChunk);
    for (;;) {
        uint32_t got = 0;
        if (!ReadUpTo(*file, buffer.data(), kChunk, got)) {
            run.LogFailure("read", path);
            return std::string();
        }
        hash.Update(buffer.data(), got);
        if (got < kChunk) return hash.FinalHex();
    }
}

void Refuse(RunContext& run, const std::string& why, const std::string& path) {
    run.Log("not as listed: " + path + ": " + why);
    run.Fail("This file of the update is missing, damaged or changed: " + path + kNoChangesDone);
}

void NotFromPublisher(RunContext& run, const std::string& why) {
    run.Log("not signed: " + why);
    run.Fail(std::string("This update is not from the game's publisher, or it has been altered.") + kNoChangesDone);
}

bool InFolder(const std::string& path, const std::string& folder) {
    return path.size() > folder.size() && LowerName(path.substr(0, folder.size())) == LowerName(folder) &&
           path.find('\\', folder.size()) == std::string::npos;
}

}  // namespace

void VerifyPatchSet(RunContext& run) {
    UpdateState& s = run.state;
    const bool signedOnly = !s.PublisherKey.empty();
    if (!run.os.FileExists(kHashListPath)) {
        if (signedOnly) return NotFromPublisher(run, std::string("no ") + kHashListPath);
        run.Log("hash list: none, the files are not verified");
        return;
    }
    std::string text;
    HashList list;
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
    if (!read || !ParseHashList(text, list)) {
        run.Log(std::string("damaged: ") + kHashListPath);
        run.Fail(std::string("Error reading file: ") + kHashListPath + kNoChangesDone);
        return;
    }

    const std::string folder = PadFolderFor(s.InstalledVersion);
    for (PatchList* records : {&s.DiscOneList, &s.DiscTwoList}) {
        for (PatchRecord& record : *records) {
            const HashEntry* pad = HashList::Find(list.Pads, record.PadPath);
            if (!pad) return Refuse(run, "not in the hash list", record.PadPath);
            if (HashOfFile(run, record.PadPath) != pad->Hash) return Refuse(run, "its hash differs", record.PadPath);
            if (record.Kind == kKindDelete) continue;
            const HashEntry* made = HashList::Find(list.Produced, record.PadPath);
            if (!made) return Refuse(run, "the list has no entry for the file it produces", record.PadPath);
            record.NewSize = made->Size;
            record.NewHash = made->Hash;
            if (record.Kind != kKindPatch) continue;
            const HashEntry* source = HashList::Find(list.Sources, record.PadPath);
            if (!source) return Refuse(run, "the list has no entry for the old copy it reads", record.PadPath);
            record.SourceSize = source->Size;
            record.SourceFingerprint = source->Hash;
        }
    }
    // A PAD file taken off the medium would leave its game file old under the new version.
    for (const HashEntry& pad : list.Pads) {
        if (!InFolder(pad.Path, folder)) continue;
        bool scanned = false;
        for (const PatchList* records : {&s.DiscOneList, &s.DiscTwoList})
            for (const PatchRecord& record : *records) scanned = scanned || LowerName(record.PadPath) == LowerName(pad.Path);
        if (!scanned) return Refuse(run, "listed but not in the PAD folder", pad.Path);
    }
    run.Log("hash list: every PAD file verified");
}

}  // namespace mendlet
