/*
 * Deals with game files and folders that other programs may hold, before the first change and
 * during the changes. ReadyForChanges holds the folders first and then probes the files, while
 * ChangeGameFile wraps a single change and looks into its failure. Both share IsInUse to tell a
 * held file from other errors and AskToRetryInUse to let the player decide.
 */
#include "engine/in_use.h"

#include <algorithm>
#include <vector>

#include "format/game_files.h"
#include "format/pad_format.h"
#include "install/installation_record.h"
#include "run/error_report.h"

namespace mendlet {
namespace {

// The last line depends on ChangedFiles: at 0 Cancel loses nothing, and from 1 on it leaves a
// partly updated game.
std::string InUseMessage(RunContext& run, const std::string& path) {
    std::string text = "Another program is using this game file:\n" + path;
    const std::vector<std::string> holders = run.os.FileHolders(path);
    if (!holders.empty()) {
        text += "\nIt is used by: ";
        for (size_t i = 0; i < holders.size(); ++i) text += (i > 0 ? ", " : "") + holders[i];
    }
    text += "\n\nClose that program, then choose Retry.";
    text += run.state.ChangedFiles == 0 ? "\nCancel ends the update without any changes."
                                        : "\nCancel leaves the update incomplete: run it again to complete it.";
    return text;
}

}  // namespace

bool IsInUse(uint32_t errorCode) { return errorCode == kErrorSharingViolation || errorCode == kErrorLockViolation; }

// Cancel only returns false here; ending the run is left to the caller.
bool AskToRetryInUse(RunContext& run, const std::string& path) {
    run.screens.Progress().ShowWaiting(true);
    bool retry = run.screens.ShowMessage(run.FrontScreen(), InUseMessage(run, path), "File in use",
                                         MessageIcon::Warning, MessageButtons::RetryCancel) == MessageAnswer::Retry;
    run.screens.Progress().ShowWaiting(false);
    return retry;
}

bool HoldGameFolders(RunContext& run) {
    FoldersToHold folders = GameFolders(run.state.InstallDir);
    // A subfolder the game lacks is not held; a file in it is refused as outside the held folders.
    for (const char* subfolder : {"\\Bin", "\\Resources"}) {
        const std::string path = run.state.InstallDir + subfolder;
        // The path must be spelt just as GameFolders spells it, because erase needs an element
        // that find has found.
        if (run.os.AttributesOf(path) == kInvalidAttributes)
            folders.game.erase(std::find(folders.game.begin(), folders.game.end(), path));
    }
    std::string refused;
    // Checked again now, on the held handles: the folders may have changed since the game was found.
    auto hold = run.os.HoldFolders(folders, refused);
    if (!hold) {
        // Taken at once, since a later system call could replace the code that the message is
        // chosen by.
        const uint32_t error = run.os.LastError();
        run.LogFailure("hold", refused, error);
        run.Fail(error == kErrorLinkRefused ? LinkedFolderMessage(refused)
                                            : "Error opening folder: " + refused + kNoChangesDone);
        return false;
    }
    run.HoldFolders(std::move(hold));
    return true;
}

bool ReadyForChanges(RunContext& run) {
    if (!HoldGameFolders(run)) return false;
    for (const PatchList* list : {&run.state.DiscOneList, &run.state.DiscTwoList}) {
        for (const PatchRecord& record : *list) {
            // Records of other kinds are passed over without a probe.
            if (record.Kind != kKindAll && record.Kind != kKindPatch && record.Kind != kKindDelete) continue;
            const std::string path = InstalledPath(run.state.InstallDir, record.TargetName);
            // Probes again after each Retry, so the loop moves on only once the file is free. A
            // code other than the two in-use ones also ends the wait.
            while (IsInUse(run.os.ProbeExclusive(path))) {
                if (!AskToRetryInUse(run, path)) {
                    run.EndRun();
                    return false;
                }
            }
        }
    }
    return true;
}

// A change may run many times, so it must be fit to repeat after a failure. For example, if the
// first attempt is denied while a scanner has the file and the second succeeds, the result is Done
// and the player sees no message.
ChangeResult ChangeGameFile(RunContext& run, const std::string& path, const std::function<bool()>& change,
                            uint32_t& error) {
    // Moving a file over one that another program holds open is refused as access denied, not
    // as a sharing violation: a refusal is looked into before it counts as a failure.
    auto failedInUse = [&] {
        // Saved before the probe, which may set an error of its own; the caller gets the code of
        // the change, not of the probe.
        error = run.os.LastError();
        return IsInUse(error) || (error == kErrorAccessDenied && IsInUse(run.os.ProbeExclusive(path)));
    };
    if (change()) return ChangeResult::Done;
    if (!failedInUse()) return ChangeResult::Failed;
    // Waits once without asking; after that the player's answer sets the pace.
    run.os.Pause(kInUsePause);
    for (;;) {
        if (change()) return ChangeResult::Done;
        if (!failedInUse()) return ChangeResult::Failed;
        if (!AskToRetryInUse(run, path)) return ChangeResult::Cancelled;
    }
}

}  // namespace mendlet
