#include "engine/patcher.h"

#include <memory>
#include <string>

#include "app/error_report.h"
#include "engine/progress.h"
#include "media/disc_drives.h"
#include "patchset/pad_format.h"
#include "patchset/patch_set.h"

namespace mendlet {
namespace {

constexpr uint8_t kKindAll = 'A';     // built from the PAD file's own bytes
constexpr uint8_t kKindPatch = 'P';   // built from the old copy on the disc and the PAD file
constexpr uint8_t kKindDelete = 'D';  // removed

constexpr const char* kNoChanges = "\nProgram will be terminated without any changes done!";
constexpr const char* kMayBeDamaged = "\nProgram will be terminated, file may have been damaged!";
constexpr const char* kNoCommand =
    "No command found in PAD file.\nProgram will be terminated, files may have been damaged!";

// The new file is built beside the game file, so that putting it in place is a rename on the
// same volume. No game file's name ends like this.
constexpr const char* kTempSuffix = ".mendlet-new";

// How producing a file ended; every outcome but Done is reported with its own message.
enum class Outcome {
    Done,
    BadCommand,   // a byte other than 'R' or 'W' where a command belongs
    PadDamaged,   // the PAD file ended early, failed to read, or does not add up to TargetSize
    SourceShort,  // the old copy on the disc holds less than a command asks for
    WriteFailed,  // the new file could not be written whole, or not put in place
};

struct Production {
    FileStream& pad;
    FileStream* source;  // kind P only
    FileStream& target;
    uint32_t targetSize = 0;
    uint64_t produced = 0;
};

void ShowError(RunContext& run, const std::string& text) {
    ShowErrorBox(run.os, Owner::Form2, text);
}

// Fills buffer with exactly size bytes; false when the file ends first or the read fails.
bool ReadFull(FileStream& from, uint8_t* buffer, uint32_t size) {
    uint32_t filled = 0;
    while (filled < size) {
        uint32_t got = 0;
        if (!from.Read(buffer + filled, size - filled, got) || got == 0 || got > size - filled) return false;
        filled += got;
    }
    return true;
}

// Appends count bytes from the current position of from to target, in chunks of at most
// kChunkSize, each through a buffer of its own and reported as soon as it is written.
Outcome CopyInChunks(RunContext& run, FileStream& from, FileStream& target, uint32_t count, Outcome fromFault) {
    for (uint32_t left = count; left > 0;) {
        uint32_t size = left < kChunkSize ? left : kChunkSize;
        auto buffer = std::make_unique_for_overwrite<uint8_t[]>(kChunkSize);
        if (!ReadFull(from, buffer.get(), size)) return fromFault;
        uint32_t put = 0;
        if (!target.Write(buffer.get(), size, put) || put != size) return Outcome::WriteFailed;
        ReportProgress(run, size);
        left -= size;
    }
    return Outcome::Done;
}

Outcome ExecutePadCommand(RunContext& run, const PadCommand& command, Production& p) {
    // A command that would run past TargetSize means a damaged PAD file; stop before writing
    // what could never be used.
    if (p.produced + command.Count > p.targetSize) return Outcome::PadDamaged;
    Outcome outcome;
    if (command.Code == kPadRead) {
        if (!p.source) return Outcome::PadDamaged;  // kind A has no source to read from
        if (p.source->SeekFromStart(command.SourceOffset) != int64_t{command.SourceOffset})
            return Outcome::SourceShort;
        outcome = CopyInChunks(run, *p.source, p.target, command.Count, Outcome::SourceShort);
    } else {
        outcome = CopyInChunks(run, p.pad, p.target, command.Count, Outcome::PadDamaged);
    }
    if (outcome == Outcome::Done) p.produced += command.Count;
    return outcome;
}

Outcome RunPadCommands(RunContext& run, Production& p) {
    PadHeader header;
    if (ReadPadHeaderFields(p.pad, header) != PadRead::Ok) return Outcome::PadDamaged;
    p.targetSize = header.TargetSize;
    for (;;) {
        PadCommand command;
        switch (ReadPadCommand(p.pad, command)) {
            case PadRead::Ok:
                break;
            case PadRead::End:
                return p.produced == p.targetSize ? Outcome::Done : Outcome::PadDamaged;
            case PadRead::BadCommand:
                return Outcome::BadCommand;
            case PadRead::Truncated:
            case PadRead::Failed:
                return Outcome::PadDamaged;
        }
        Outcome outcome = ExecutePadCommand(run, command, p);
        if (outcome != Outcome::Done) return outcome;
    }
}

// Kinds A and P. The game file is replaced only by a complete new file; on any failure it
// stays as it was.
int ProduceGameFile(RunContext& run, const PatchRecord& record, FileStream& pad, FileStream* source,
                    const std::string& sourcePath, const std::string& targetPath) {
    const std::string tempPath = targetPath + kTempSuffix;
    // A leftover of an interrupted run is overwritten; only a read-only attribute could stop that.
    if (run.os.FileExists(tempPath)) run.os.SetAttributes(tempPath, 0);
    auto temp = run.os.CreateAlways(tempPath);
    if (!temp) {
        ShowError(run, "Error creating file: " + targetPath + kNoChanges);
        return 0;
    }

    Production p{pad, source, *temp};
    Outcome outcome = RunPadCommands(run, p);
    if (outcome == Outcome::Done) temp->SetLastWriteDosTime(record.FileTime);  // a failed stamp is not reported
    temp.reset();
    if (outcome == Outcome::Done && !run.os.ReplaceFile(tempPath, targetPath)) outcome = Outcome::WriteFailed;
    if (outcome == Outcome::Done) return 1;

    run.os.RemoveFile(tempPath);
    switch (outcome) {
        case Outcome::BadCommand:
            ShowError(run, kNoCommand);
            break;
        case Outcome::PadDamaged:
            ShowError(run, "Error reading file: " + record.PadPath + kNoChanges);
            break;
        case Outcome::SourceShort:
            ShowError(run, "Error reading file: " + sourcePath + kNoChanges);
            break;
        case Outcome::WriteFailed:
        case Outcome::Done:
            ShowError(run, "Error writing file: " + targetPath + kNoChanges);
            break;
    }
    return 0;
}

}  // namespace

int ApplyPatchRecord(RunContext& run, const PatchRecord& record, uint32_t disc) {
    // Every kind waits, so the player is asked for each disc in turn whatever it holds.
    if (!WaitForDisc(run, disc)) return 0;

    ProgressScreen& screen = run.screens.Progress();
    screen.SetFileLabel(record.TargetName);
    screen.UpdateNow();

    UpdateState& s = run.state;
    const std::string sourcePath =
        s.DiscRoot + SubfolderPrefix(GameSubfolder(record.TargetName)) + record.TargetName;
    const std::string targetPath = InstalledPath(s.InstallDir, record.TargetName);

    std::unique_ptr<FileStream> source;
    if (record.Kind == kKindPatch) {
        source = run.os.OpenRead(sourcePath, ShareMode::None);
        if (!source) {
            ShowError(run, "Error opening file: " + sourcePath + kNoChanges);
            return 0;
        }
    }
    auto pad = run.os.OpenRead(record.PadPath, ShareMode::None);
    if (!pad) {
        ShowError(run, "Error opening file: " + record.PadPath + kNoChanges);
        return 0;
    }
    if (run.os.FileExists(targetPath) && !run.os.SetAttributes(targetPath, 0)) {
        ShowError(run, "Error changing attribute on file: " + targetPath + kNoChanges);
        return 0;
    }
    if (s.LastRefreshTick == 0) s.LastRefreshTick = run.os.TickCount();

    switch (record.Kind) {
        case kKindAll:
        case kKindPatch:
            return ProduceGameFile(run, record, *pad, source.get(), sourcePath, targetPath);
        case kKindDelete:
            if (run.os.FileExists(targetPath) && !run.os.RemoveFile(targetPath)) {
                ShowError(run, "Error deleting file: " + targetPath + kMayBeDamaged);
                return 0;
            }
            return 1;
        default:
            return 1;  // an unknown kind leaves the game file alone
    }
}

}  // namespace mendlet
