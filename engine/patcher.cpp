#include "engine/patcher.h"

#include <algorithm>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "apply/hashing_stream.h"
#include "apply/pad_apply.h"
#include "engine/disc_check.h"
#include "engine/in_use.h"
#include "engine/progress.h"
#include "format/hash_list.h"
#include "format/hashes.h"
#include "format/pad_format.h"
#include "install/installation_record.h"
#include "media/disc_drives.h"
#include "patchset/patch_set.h"
#include "platform/exact_read.h"
#include "run/error_report.h"

namespace mendlet {
namespace {

constexpr const char* kMayBeDamaged = "\nProgram will be terminated, file may have been damaged!";
constexpr const char* kNoCommand = "No command found in PAD file.";
constexpr const char* kFilesMayBeDamaged = "\nProgram will be terminated, files may have been damaged!";

// The new file is built beside the game file, so that putting it in place is a rename on the
// same volume, under a name no other user can guess and plant in advance. No game file's name
// ends like this.
constexpr const char* kTempMark = ".mendlet-";

// What an interrupted run left beside the game file: it goes before a new one is made. A name
// found here is only looked up again by the removal's own open, which refuses a link: whatever
// was swapped in since stays as it is.
void RemoveLeftovers(RunContext& run, const std::string& targetPath) {
    const std::string folder = targetPath.substr(0, targetPath.rfind('\\') + 1);
    std::vector<DirEntry> leftovers;
    if (!run.os.ListDirectory(targetPath + kTempMark + "*", leftovers)) return;
    for (const DirEntry& entry : leftovers) {
        if (entry.attributes & kAttrDirectory) continue;
        if (!run.os.RemoveHeldFile(folder + entry.name)) run.LogFailure("delete leftover", folder + entry.name);
    }
}

std::string TempName(RunContext& run, const std::string& targetPath) {
    static constexpr char kHex[] = "0123456789abcdef";
    uint64_t bits = run.os.RandomBits();
    std::string name = targetPath + kTempMark;
    for (int i = 0; i < 16; ++i, bits >>= 4) name += kHex[bits & 15];
    return name;
}

// A file of its own: never one that is already there, whoever put it there. It stays open, and
// no one else's, until it takes the game file's place; it goes on every other way out, an
// exception's (out of memory) included.
std::unique_ptr<NewHeldFile> CreateTemp(RunContext& run, const std::string& targetPath, std::string& tempPath) {
    for (int attempt = 0; attempt < 4; ++attempt) {
        tempPath = TempName(run, targetPath);
        if (auto temp = run.os.CreateHeldFile(tempPath)) return temp;
        if (run.os.LastError() != kErrorFileExists) break;
    }
    return nullptr;
}

// Right after the commands ran, before anything else can change the system's error code.
void LogPadOutcome(RunContext& run, PadOutcome outcome, const std::string& padPath, const std::string& sourcePath,
                   const std::string& tempPath) {
    switch (outcome) {
        case PadOutcome::Done:
            break;
        case PadOutcome::BadCommand:
            run.Log("damaged: " + padPath + ": a byte other than R or W where a command belongs");
            break;
        // A file cut short reads without an error of its own; a disc that cannot be read has one.
        case PadOutcome::PadDamaged:
            run.LogFailure("read (ends early or unreadable)", padPath);
            break;
        case PadOutcome::SourceShort:
            run.LogFailure("read (ends early or unreadable)", sourcePath);
            break;
        case PadOutcome::WriteFailed:
            run.LogFailure("write", tempPath);
            break;
    }
}

// A change refused because the game file is a link, or its folder has become one since it was
// held. The folder is looked at only to say which: nothing is done through its path.
std::string LinkedMessage(RunContext& run, const std::string& targetPath) {
    const std::string folder = targetPath.substr(0, targetPath.rfind('\\'));
    const std::string outcome = FailureOutcome(run.state, kNoChangesDone);
    const uint32_t attributes = run.os.AttributesOf(folder);
    if (attributes != kInvalidAttributes && (attributes & kAttrReparsePoint) != 0)
        return LinkedFolderMessage(folder, outcome);
    return LinkedFileMessage(targetPath) + outcome;
}

// An existing game file's attributes cleared, so that it can be replaced or removed, and the
// timing started; false after its message when that cannot be done.
bool ReadyToChange(RunContext& run, const std::string& targetPath) {
    UpdateState& s = run.state;
    if (run.os.FileExists(targetPath) && !run.os.ClearHeldFileAttributes(targetPath)) {
        const uint32_t error = run.os.LastError();
        run.LogFailure("set attributes", targetPath, error);
        run.ReportError(error == kErrorLinkRefused
                            ? LinkedMessage(run, targetPath)
                            : "Error changing attribute on file: " + targetPath + FailureOutcome(s, kNoChangesDone));
        return false;
    }
    if (s.LastRefreshTick == 0) s.LastRefreshTick = run.os.TickCount();
    return true;
}

// Writes the new file's bytes into the stream it is given.
using Producer = std::function<PadOutcome(FileStream& out)>;

// A new file built from the installed game file that does not come out as listed: the record is
// made again from the disc's old copy.
constexpr int kFromDiscInstead = -1;

// Kinds A and P, and a plain copy from the disc. The game file is replaced only by a complete new
// file, on the disk before it takes the old one's place; on any failure the game file stays as
// it was. With fromInstalled, the old copy is the installed game file, which may have changed since it
// was checked: a new file that comes out other than listed, or an old copy that ends early,
// returns kFromDiscInstead without a word to the player.
int ProduceGameFile(RunContext& run, const PatchRecord& record, const Producer& produce, const std::string& sourcePath,
                    const std::string& targetPath, bool fromInstalled = false) {
    RemoveLeftovers(run, targetPath);
    std::string tempPath;
    auto temp = CreateTemp(run, targetPath, tempPath);
    if (!temp) {
        const uint32_t error = run.os.LastError();
        run.LogFailure("create", tempPath, error);
        run.ReportError(error == kErrorLinkRefused
                            ? LinkedMessage(run, targetPath)
                            : "Error creating file: " + targetPath + FailureOutcome(run.state, kNoChangesDone));
        return 0;
    }

    // Hashed only when the medium's list says what the file must be: without one, a thread and
    // a copy of every byte would buy nothing.
    std::optional<HashingStream> written;
    if (!record.NewHash.empty()) written.emplace(*temp);
    FileStream& out = written ? static_cast<FileStream&>(*written) : *temp;
    PadOutcome outcome = produce(out);
    LogPadOutcome(run, outcome, record.PadPath, sourcePath, tempPath);
    if (fromInstalled && outcome == PadOutcome::SourceShort) return kFromDiscInstead;
    // Never moved over the game file: a new file other than the one the medium lists.
    if (outcome == PadOutcome::Done && written && !written->Matches(record.NewSize, record.NewHash)) {
        const uint64_t size = written->Written();
        written.reset();
        temp.reset();
        run.Log("not as listed: " + targetPath + ": the new file, " + std::to_string(size) +
                " bytes, differs from the hash list's");
        if (fromInstalled) return kFromDiscInstead;
        run.ReportError("The new file does not match the update: " + targetPath + FailureOutcome(run.state, kNoChangesDone));
        return 0;
    }
    written.reset();
    if (outcome == PadOutcome::Done) {
        if (record.FileTime != 0) temp->SetLastWriteDosTime(record.FileTime);  // a failed stamp is not reported
        if (!temp->Flush()) {
            run.LogFailure("flush", tempPath);
            outcome = PadOutcome::WriteFailed;
        }
    }
    ChangeResult change = ChangeResult::Failed;
    uint32_t error = kErrorNone;
    if (outcome == PadOutcome::Done) {
        // Through the new file's own handle, into the held folder: no path is looked up again.
        change = ChangeGameFile(run, targetPath, [&] { return temp->TakePlaceOf(targetPath); }, error);
        if (change == ChangeResult::Done) {
            temp.reset();
            ++run.state.ChangedFiles;
            run.Log("produced: " + targetPath);
            return 1;
        }
        if (change == ChangeResult::Failed) run.LogFailure("replace", targetPath, error);
        outcome = PadOutcome::WriteFailed;
    }

    temp.reset();
    if (change == ChangeResult::Cancelled) return 0;  // the player chose to stop; nothing more to say
    if (error == kErrorLinkRefused) {
        run.ReportError(LinkedMessage(run, targetPath));
        return 0;
    }
    switch (outcome) {
        case PadOutcome::BadCommand:
            run.ReportError(kNoCommand + FailureOutcome(run.state, kFilesMayBeDamaged));
            break;
        case PadOutcome::PadDamaged:
            run.ReportError("Error reading file: " + record.PadPath + FailureOutcome(run.state, kNoChangesDone));
            break;
        case PadOutcome::SourceShort:
            run.ReportError("Error reading file: " + sourcePath + FailureOutcome(run.state, kNoChangesDone));
            break;
        case PadOutcome::WriteFailed:
        case PadOutcome::Done:
            run.ReportError("Error writing file: " + targetPath + FailureOutcome(run.state, kNoChangesDone));
            break;
    }
    return 0;
}

int RemoveGameFile(RunContext& run, const std::string& targetPath) {
    if (!run.os.FileExists(targetPath)) return 1;
    uint32_t error = kErrorNone;
    switch (ChangeGameFile(run, targetPath, [&] { return run.os.RemoveHeldFile(targetPath); }, error)) {
        case ChangeResult::Done:
            ++run.state.ChangedFiles;
            run.Log("removed: " + targetPath);
            return 1;
        case ChangeResult::Cancelled:
            return 0;
        case ChangeResult::Failed:
            run.LogFailure("delete", targetPath, error);
            if (error == kErrorLinkRefused) {
                run.ReportError(LinkedMessage(run, targetPath));
                return 0;
            }
            break;
    }
    run.ReportError("Error deleting file: " + targetPath + FailureOutcome(run.state, kMayBeDamaged));
    return 0;
}

}  // namespace

ListedFile CompareWithList(RunContext& run, FileHasher& hasher, const std::string& path, uint64_t size,
                           const std::string& hash, const std::function<void(uint32_t)>& onBytes) {
    auto file = run.os.OpenRead(path, ShareMode::Read);
    if (!file) return ListedFile::Missing;
    const int64_t found = file->SeekToEnd();
    if (found < 0 || static_cast<uint64_t>(found) != size) return ListedFile::Differs;
    std::string hex;
    return hasher.Hash(*file, size, hex, onBytes) && hex == hash ? ListedFile::Holds : ListedFile::Differs;
}

bool AlreadyNew(RunContext& run, const PatchRecord& record) {
    UpdateState& s = run.state;
    if (!s.Hashes) return false;
    const std::string targetPath = InstalledPath(s.InstallDir, record.TargetName);
    if (record.Kind == kKindDelete) return !run.os.FileExists(targetPath);
    if (record.NewHash.empty()) return false;
    ProgressScreen& screen = run.screens.Progress();
    screen.SetFileLabel(record.TargetName);
    screen.UpdateNow();
    FileHasher hasher;
    if (CompareWithList(run, hasher, targetPath, record.NewSize, record.NewHash) != ListedFile::Holds) return false;
    // Through the held folder: a link in the game file's place is left to the patcher to refuse.
    if (!run.os.StampHeldFile(targetPath, record.FileTime)) {
        const uint32_t error = run.os.LastError();
        run.LogFailure("set the time of", targetPath, error);
        if (error == kErrorLinkRefused) return false;
    }
    run.Log("already new: " + targetPath);
    return true;
}

int CopyGameFile(RunContext& run, const HashEntry& game) {
    if (!WaitForDisc(run, DiscOf(game.Path))) return 0;
    ProgressScreen& screen = run.screens.Progress();
    screen.SetFileLabel(game.Path);
    screen.UpdateNow();

    UpdateState& s = run.state;
    const std::string sourcePath = DiscPath(s.DiscRoot, game.Path);
    const std::string targetPath = InstalledPath(s.InstallDir, game.Path);
    auto source = run.os.OpenRead(sourcePath, ShareMode::Read);
    if (!source) {
        run.LogFailure("open", sourcePath);
        run.ReportError("Error opening file: " + sourcePath + FailureOutcome(s, kNoChangesDone));
        return 0;
    }
    if (!ReadyToChange(run, targetPath)) return 0;
    // The listed size and hash are checked as the copy is written; the disc's file time stays
    // unknown, so the copy keeps the time it is made at.
    PatchRecord copy{"", game.Path, static_cast<uint32_t>(game.Size), kKindAll, 0};
    copy.NewSize = game.Size;
    copy.NewHash = game.Hash;
    const auto copyBytes = [&](FileStream& out) {
        std::vector<uint8_t> chunk(kChunkSize);
        for (uint64_t left = game.Size; left > 0;) {
            const uint32_t want = static_cast<uint32_t>(std::min<uint64_t>(chunk.size(), left));
            if (ReadExact(*source, chunk.data(), want) != ExactRead::Full) return PadOutcome::SourceShort;
            uint32_t put = 0;
            if (!out.Write(chunk.data(), want, put) || put != want) return PadOutcome::WriteFailed;
            ReportProgress(run, want);
            left -= want;
        }
        return PadOutcome::Done;
    };
    return ProduceGameFile(run, copy, copyBytes, sourcePath, targetPath);
}

std::string LinkedFileMessage(const std::string& path) {
    return "Unsafe game file: " + path + "\nIt is a link (a symbolic or hard link) to another file.";
}

namespace {

// One record from the old copy its Source names: the installed game file (fromInstalled) or the
// disc. With fromInstalled, kFromDiscInstead when that file cannot stand for the old copy after all.
int ApplyFrom(RunContext& run, const PatchRecord& record, uint32_t disc, bool fromInstalled) {
    // Without a list that names the old copies whole, every kind waits, so the player is asked
    // for each disc in turn whatever it holds.
    if (record.Source == OldCopySource::Disc && !WaitForDisc(run, disc)) return 0;

    ProgressScreen& screen = run.screens.Progress();
    screen.SetFileLabel(record.TargetName);
    screen.UpdateNow();

    UpdateState& s = run.state;
    const std::string targetPath = InstalledPath(s.InstallDir, record.TargetName);
    const std::string sourcePath = fromInstalled ? targetPath : DiscPath(s.DiscRoot, record.TargetName);

    // The installed file is read with no one else writing to it, and closed before the new
    // file takes its place.
    std::unique_ptr<FileStream> source;
    if (record.Kind == kKindPatch) {
        source = run.os.OpenRead(sourcePath, fromInstalled ? ShareMode::Read : ShareMode::None);
        if (!source && fromInstalled) return kFromDiscInstead;
        if (!source) {
            run.LogFailure("open", sourcePath);
            run.ReportError("Error opening file: " + sourcePath + FailureOutcome(s, kNoChangesDone));
            return 0;
        }
        run.Log("old copy of " + targetPath + ": " +
                (fromInstalled ? std::string("the installed file") : "disc " + std::to_string(disc)));
    }
    // The PAD file the scan read and checked, held since; a record made without the scan (a
    // tool's, a test's) opens its own.
    std::shared_ptr<FileStream> pad = record.Pad;
    if (pad && pad->SeekFromStart(0) != 0) {
        run.LogFailure("seek", record.PadPath);
        run.ReportError("Error reading file: " + record.PadPath + FailureOutcome(s, kNoChangesDone));
        return 0;
    }
    if (!pad) pad = run.os.OpenRead(record.PadPath, ShareMode::None);
    if (!pad) {
        run.LogFailure("open", record.PadPath);
        run.ReportError("Error opening file: " + record.PadPath + FailureOutcome(s, kNoChangesDone));
        return 0;
    }
    if (!ReadyToChange(run, targetPath)) return 0;

    switch (record.Kind) {
        case kKindAll:
        case kKindPatch: {
            // Nothing but the header the scan filed, and the hash list bound where there is one.
            const PadHeader expected{record.Kind, record.TargetSize, record.TargetName, record.FileTime};
            const auto apply = [&](FileStream& out) {
                const PadOutcome outcome = ApplyPadStream(
                    *pad, source.get(), out, [&run](uint32_t bytes) { ReportProgress(run, bytes); },
                    kSourceMemoryBound, record.Pad ? &expected : nullptr);
                source.reset();
                return outcome;
            };
            const uint32_t doneBefore = s.DoneBytes;
            const int made = ProduceGameFile(run, record, apply, sourcePath, targetPath, fromInstalled);
            if (made == kFromDiscInstead) s.DoneBytes = doneBefore;  // counted again as the disc's copy is read
            return made;
        }
        case kKindDelete:
            return RemoveGameFile(run, targetPath);
        default:
            return 1;  // an unknown kind leaves the game file alone
    }
}

}  // namespace

int ApplyPatchRecord(RunContext& run, const PatchRecord& record, uint32_t disc) {
    if (record.Kind != kKindPatch || record.Source == OldCopySource::Disc) return ApplyFrom(run, record, disc, false);
    if (record.Source == OldCopySource::Installed) {
        const int made = ApplyFrom(run, record, disc, true);
        if (made != kFromDiscInstead) return made;
    }
    // The installed file changed since it was checked (or, found new then, is new no more): the
    // old copy comes from the disc after all, checked as every old copy read from a disc is.
    run.Log("old copy of " + record.TargetName + ": the installed file cannot give it, disc " + std::to_string(disc) +
            " is asked for");
    PatchRecord fromDisc = record;
    fromDisc.Source = OldCopySource::Disc;
    if (!CheckDiscSources(run, PatchList{fromDisc}, disc)) return 0;
    return ApplyFrom(run, fromDisc, disc, false);
}

}  // namespace mendlet
