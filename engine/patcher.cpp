#include "engine/patcher.h"

#include <memory>
#include <string>

#include "engine/pad_apply.h"
#include "engine/progress.h"
#include "media/disc_drives.h"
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

// Kinds A and P. The game file is replaced only by a complete new file; on any failure it
// stays as it was.
int ProduceGameFile(RunContext& run, const PatchRecord& record, FileStream& pad, FileStream* source,
                    const std::string& sourcePath, const std::string& targetPath) {
    const std::string tempPath = targetPath + kTempSuffix;
    // A leftover of an interrupted run is overwritten; only a read-only attribute could stop that.
    if (run.os.FileExists(tempPath)) run.os.SetAttributes(tempPath, 0);
    auto temp = run.os.CreateAlways(tempPath);
    if (!temp) {
        run.ReportError("Error creating file: " + targetPath + kNoChanges);
        return 0;
    }

    PadOutcome outcome = ApplyPadStream(pad, source, *temp, [&run](uint32_t bytes) { ReportProgress(run, bytes); });
    if (outcome == PadOutcome::Done) temp->SetLastWriteDosTime(record.FileTime);  // a failed stamp is not reported
    temp.reset();
    if (outcome == PadOutcome::Done && !run.os.ReplaceFile(tempPath, targetPath)) outcome = PadOutcome::WriteFailed;
    if (outcome == PadOutcome::Done) return 1;

    run.os.RemoveFile(tempPath);
    switch (outcome) {
        case PadOutcome::BadCommand:
            run.ReportError(kNoCommand);
            break;
        case PadOutcome::PadDamaged:
            run.ReportError("Error reading file: " + record.PadPath + kNoChanges);
            break;
        case PadOutcome::SourceShort:
            run.ReportError("Error reading file: " + sourcePath + kNoChanges);
            break;
        case PadOutcome::WriteFailed:
        case PadOutcome::Done:
            run.ReportError("Error writing file: " + targetPath + kNoChanges);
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
            run.ReportError("Error opening file: " + sourcePath + kNoChanges);
            return 0;
        }
    }
    auto pad = run.os.OpenRead(record.PadPath, ShareMode::None);
    if (!pad) {
        run.ReportError("Error opening file: " + record.PadPath + kNoChanges);
        return 0;
    }
    if (run.os.FileExists(targetPath) && !run.os.SetAttributes(targetPath, 0)) {
        run.ReportError("Error changing attribute on file: " + targetPath + kNoChanges);
        return 0;
    }
    if (s.LastRefreshTick == 0) s.LastRefreshTick = run.os.TickCount();

    switch (record.Kind) {
        case kKindAll:
        case kKindPatch:
            return ProduceGameFile(run, record, *pad, source.get(), sourcePath, targetPath);
        case kKindDelete:
            if (run.os.FileExists(targetPath) && !run.os.RemoveFile(targetPath)) {
                run.ReportError("Error deleting file: " + targetPath + kMayBeDamaged);
                return 0;
            }
            return 1;
        default:
            return 1;  // an unknown kind leaves the game file alone
    }
}

}  // namespace mendlet
