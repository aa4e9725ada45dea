#include "app/flows.h"

#include "app/repair.h"
#include "app/run_log.h"

#include <exception>
#include <new>

#include "engine/disc_check.h"
#include "engine/in_use.h"
#include "engine/patcher.h"
#include "engine/progress.h"
#include "install/installation_record.h"
#include "install/version_gate.h"
#include "media/disc_drives.h"
#include "patchset/old_copies.h"
#include "patchset/patch_set.h"
#include "patchset/summary.h"
#include "patchset/verified_set.h"
#include "run/error_report.h"

namespace mendlet {
namespace {

constexpr const char* kSavegameQuestion =
    "Applying this update will make all current savegames useless.\nDo you wish to continue?";

std::string SummaryCaption(const UpdateState& state) {
    if (state.FromVersion == "OPT") return state.ToVersion + " Update";
    return "Update v" + state.ToVersion;
}

// A volume that cannot be flushed still gets its record: the files are very likely on the disk
// by then, and a run that ended without its record would ask for the update again anyway.
void FlushGameVolume(RunContext& run) {
    const uint32_t start = run.os.TickCount();
    const std::string folder = run.state.InstallDir + "\\";
    if (run.os.FlushVolume(folder))
        run.Log("volume flushed: " + std::to_string(run.os.TickCount() - start) + " ms");
    else
        run.LogFailure("flush the volume of", folder, run.os.LastError());
}

// Every record in turn, then the record of the new version; false when the run ended.
bool ApplyRecords(RunContext& run) {
    UpdateState& state = run.state;
    ProgressScreen& progress = run.screens.Progress();
    const std::pair<const PatchList*, uint32_t> lists[] = {{&state.DiscOneList, kDiscOne},
                                                           {&state.DiscTwoList, kDiscTwo}};
    for (const auto& [list, disc] : lists) {
        // What an interrupted run finished is not done again, and a disc none of whose records
        // needs it is not asked for.
        PatchList pending;
        for (const PatchRecord& record : *list) {
            if (!AlreadyNew(run, record)) {
                pending.push_back(record);
                continue;
            }
            if (state.LastRefreshTick == 0) state.LastRefreshTick = run.os.TickCount();
            ReportProgress(run, record.TargetSize);
        }
        if (pending.empty()) continue;
        // Before the first change made from this disc.
        if (!CheckDiscSources(run, pending, disc)) {
            run.EndRun();
            return false;
        }
        for (const PatchRecord& record : pending) {
            if (ApplyPatchRecord(run, record, disc) == 0 || run.Ending()) {
                run.EndRun();
                return false;
            }
        }
    }

    if (state.FromVersion != "OPT") {
        progress.SetFileLabel("Updating registry...");
        progress.UpdateNow();
        // The record is written last: a run that stops before it leaves the installation to be
        // updated again, and that run completes it. So the renames go to the disk first: a
        // power cut must not leave the new version recorded over the old files.
        FlushGameVolume(run);
        if (!WriteInstallationRecord(run)) {
            run.Fail(kRegistryErrorMessage + FailureOutcome(state, ""));
            return false;
        }
        run.Log("record written: Patch=" + state.ToVersion);
    }
    return true;
}

// What no stage expected (running out of memory) still ends the run with the truth about
// the game files.
void ReportUnexpected(RunContext& run, const std::string& what) {
    run.Log("unexpected: " + what);
    run.Fail("An unexpected error stopped the update: " + what + FailureOutcome(run.state, kNoChangesDone));
}

}  // namespace

void StartingFlow(RunContext& run) {
    if (run.Ending()) return;
    VerifyMedium(run);
}

void PreparingFlow(RunContext& run) {
    if (run.Ending()) return;
    UpdateState& state = run.state;

    if (!LocateInstallation(run)) {
        if (!run.Ending()) run.Fail(kNotFoundMessage);  // a refused folder has had its own message
        return;
    }

    std::optional<GateResult> gate = CheckEligibility(run);
    if (!gate) return run.EndRun();
    LogInstallation(run, *gate);
    if (*gate != GateResult::Eligible) {
        if (!CanRepair(state)) return run.Fail(RefusalText(state, *gate));
        // The refusal as ever, then the offer to check and mend this very update.
        run.ReportError(RefusalText(state, *gate));
        return RepairFlow(run);
    }

    run.screens.Summary().SetCaption(SummaryCaption(state));
    FindDiscDrives(run);
    ScanPatchSet(run);
    if (run.Ending()) return;
    VerifyPatchSet(run);
    if (run.Ending()) return;
    LogPatchSet(run);
    FindOldCopies(run);
    CheckFreeSpace(run);
    if (run.Ending()) return;
    SumTotalBytes(run);
    ComposeSummary(run);

    // A base installation receiving its first update cannot load its old saved games.
    if (state.InstalledVersion == "1.0" && state.InstalledPatch.empty()) {
        MessageAnswer answer = run.screens.ShowMessage(run.FrontScreen(), kSavegameQuestion, "Warning",
                                                       MessageIcon::Warning, MessageButtons::YesNo);
        if (answer == MessageAnswer::No) run.EndRun();
    }
    if (!run.Ending()) run.SetPhase(Phase::Prepared);
}

void ApplyingFlow(RunContext& run) {
    // The summary's OK can be pressed as the screen appears, before the preparing flow (posted
    // once the screen is active) has run: there is nothing to apply yet.
    if (run.Ending() || run.CurrentPhase() != Phase::Prepared) return;
    UpdateState& state = run.state;
    ProgressScreen& progress = run.screens.Progress();

    run.screens.Summary().SetEnabled(false);
    progress.Show();
    run.SetPhase(Phase::Applying);
    if (!ReadyForChanges(run)) return;
    state.ElapsedMinutes = 0;
    state.ElapsedSeconds = 0;

    try {
        if (!ApplyRecords(run)) return;
    } catch (const std::bad_alloc&) {
        return ReportUnexpected(run, "out of memory.");
    } catch (const std::exception& e) {
        return ReportUnexpected(run, e.what());
    } catch (...) {
        return ReportUnexpected(run, "unknown error.");
    }

    progress.SetCaption("Processing:");
    progress.SetFileLabel("Done!");
    progress.SetProgress(100);
    progress.ShowOk();
    run.Log("Done!");
}

}  // namespace mendlet
