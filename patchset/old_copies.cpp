/*
 * Chooses for each record whether its old copy is read from the installed game, from a disc or not
 * at all. FindOldCopies hashes installed files and stores the choice in the record's Source;
 * NeedsDisc reads those choices, so it reflects the installed game only after that pass. An
 * installed file that cannot be opened or hashed, or that matches neither version, leaves the
 * record with the disc.
 */
#include "patchset/old_copies.h"

#include <string>

#include "format/game_files.h"
#include "format/hash_list.h"
#include "format/hashes.h"
#include "format/pad_format.h"

namespace mendlet {
namespace {

bool WholeSources(const UpdateState& state) {
    return state.Hashes && state.Hashes->Version >= kWholeSourcesHashListVersion;
}

// What the installed game file is: its old copy, the new file already, or neither.
OldCopySource InstalledCopy(RunContext& run, FileHasher& hasher, const PatchRecord& record) {
    const std::string path = InstalledPath(run.state.InstallDir, record.TargetName);
    auto file = run.os.OpenRead(path, ShareMode::Read);
    if (!file) return OldCopySource::Disc;
    const int64_t size = file->SeekToEnd();
    // Equal old and new sizes can make both true, and the hash then decides. An empty hash in the
    // record rules its side out.
    const bool old = size >= 0 && static_cast<uint64_t>(size) == record.SourceSize && !record.SourceHash.empty();
    const bool now = size >= 0 && static_cast<uint64_t>(size) == record.NewSize && !record.NewHash.empty();
    // A size that fits neither spares reading the whole file.
    if (!old && !now) return OldCopySource::Disc;
    std::string hash;
    if (!hasher.Hash(*file, static_cast<uint64_t>(size), hash)) return OldCopySource::Disc;
    if (old && hash == record.SourceHash) return OldCopySource::Installed;
    if (now && hash == record.NewHash) return OldCopySource::None;
    return OldCopySource::Disc;
}

const char* SourceText(OldCopySource source) {
    switch (source) {
        case OldCopySource::Installed: return "the installed file";
        case OldCopySource::None: return "none needed";
        case OldCopySource::Disc: break;
    }
    return "the disc";
}

}  // namespace

void FindOldCopies(RunContext& run) {
    UpdateState& s = run.state;
    // Without a list of that version each Source keeps the value it came with.
    if (!WholeSources(s)) return;
    FileHasher hasher;
    for (PatchList* list : {&s.DiscOneList, &s.DiscTwoList}) {
        for (PatchRecord& record : *list) {
            record.Source = record.Kind == kKindPatch ? InstalledCopy(run, hasher, record) : OldCopySource::None;
            run.Log("old copy: " + record.TargetName + ": " + SourceText(record.Source));
        }
    }
}

bool NeedsDisc(const UpdateState& state, uint32_t disc) {
    const PatchList& list = disc == 1 ? state.DiscOneList : state.DiscTwoList;
    for (const PatchRecord& record : list)
        if (record.Source == OldCopySource::Disc) return true;
    return false;
}

}  // namespace mendlet
