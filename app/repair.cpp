#include "app/repair.h"

#include <string>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "engine/disc_check.h"
#include "engine/game_check.h"
#include "engine/in_use.h"
#include "engine/patcher.h"
#include "engine/progress.h"
#include "format/game_files.h"
#include "format/hash_list.h"
#include "format/pad_format.h"
#include "media/disc_drives.h"
#include "patchset/patch_set.h"
#include "patchset/verified_set.h"

namespace mendlet {
namespace {

constexpr const char* kRepairCaption = "Repair";
constexpr const char* kRepairQuestion =
    "This update is already installed.\nDo you want Mendlet to check the game files and repair any that are "
    "damaged or missing?";
constexpr size_t kMostNamesShown = 20;

// A game file as the player knows it: its folder in the game and its name.
std::string Shown(const std::string& name) { return SubfolderPrefix(GameSubfolder(name)) + name; }

// Built by appending: GCC 12's -Wrestrict misfires on "\n" + text in an optimised build.
std::string NameLines(const std::vector<std::string>& names) {
    std::string text;
    for (size_t i = 0; i < names.size() && i < kMostNamesShown; ++i) {
        text += '\n';
        text += Shown(names[i]);
    }
    if (names.size() > kMostNamesShown) {
        text += "\nand ";
        text += std::to_string(names.size() - kMostNamesShown);
        text += " more";
    }
    return text;
}

}  // namespace

bool CanRepair(const UpdateState& state) {
    return state.Hashes && !state.Hashes->Game.empty() && !state.ToVersion.empty() &&
           state.InstalledPatch == state.ToVersion && !PadFolderFor(state.InstalledVersion).empty();
}

void RepairFlow(RunContext& run) {
    UpdateState& s = run.state;
    const MessageAnswer answer = run.screens.ShowMessage(run.FrontScreen(), kRepairQuestion, kRepairCaption,
                                                         MessageIcon::Question, MessageButtons::YesNo);
    if (answer != MessageAnswer::Yes || run.Ending()) return run.EndRun();
    run.Log("repair: asked for");

    // The PAD files of the installed base, checked as for an update: they rebuild the update's files.
    FindDiscDrives(run);
    ScanPatchSet(run);
    if (run.Ending()) return;
    VerifyPatchSet(run);
    if (run.Ending()) return;

    ProgressScreen& progress = run.screens.Progress();
    run.screens.Summary().SetEnabled(false);
    progress.Show();
    run.SetPhase(Phase::Applying);
    const std::vector<HashEntry>& games = s.Hashes->Game;
    s.TotalBytes = 0;
    for (const HashEntry& game : games) s.TotalBytes += static_cast<uint32_t>(game.Size);
    s.DoneBytes = 0;
    s.LastRefreshTick = run.os.TickCount();

    const std::vector<ListedFile> found = CheckGameFiles(run, games);
    std::vector<const HashEntry*> damaged;
    for (size_t i = 0; i < games.size(); ++i) {
        run.Log("checked: " + Shown(games[i].Path) + ": " +
                (found[i] == ListedFile::Holds     ? "intact"
                 : found[i] == ListedFile::Missing ? "missing"
                                                   : "damaged"));
        if (found[i] != ListedFile::Holds) damaged.push_back(&games[i]);
    }
    if (damaged.empty()) {
        run.screens.ShowMessage(run.FrontScreen(), "All " + std::to_string(games.size()) + " game files are intact.",
                                kRepairCaption, MessageIcon::Information, MessageButtons::Ok);
        return run.EndRun();
    }

    // Disc 1's files first, then disc 2's, each from its PAD file or copied as the disc holds it.
    std::unordered_map<std::string, const PatchRecord*> made;
    for (const PatchList* list : {&s.DiscOneList, &s.DiscTwoList})
        for (const PatchRecord& record : *list)
            if (record.Kind != kKindDelete) made[LowerName(record.TargetName)] = &record;
    std::unordered_set<std::string> same;
    for (const HashEntry& entry : s.Hashes->Same)
        if (entry.Base == s.InstalledVersion) same.insert(LowerName(entry.Path));

    std::vector<std::string> repaired;
    std::vector<std::string> failed;
    bool stopped = !HoldGameFolders(run);
    s.TotalBytes = 0;
    for (const HashEntry* game : damaged) s.TotalBytes += static_cast<uint32_t>(game->Size);
    s.DoneBytes = 0;
    for (const uint32_t disc : {kDiscOne, kDiscTwo}) {
        bool discChecked = false;
        for (const HashEntry* game : damaged) {
            if (DiscOf(game->Path) != disc) continue;
            const std::string key = LowerName(game->Path);
            const auto record = made.find(key);
            const bool canMake = record != made.end() || same.count(key);
            int done = 0;
            if (canMake && !stopped && record != made.end()) {
                // Before the first file made from this disc: its old copies as the list says.
                if (!discChecked) {
                    PatchList makers;
                    for (const HashEntry* other : damaged) {
                        const auto r = made.find(LowerName(other->Path));
                        if (r != made.end() && DiscOf(other->Path) == disc)
                            makers.push_back(*r->second);
                    }
                    discChecked = CheckDiscSources(run, makers, disc);
                }
                done = discChecked ? ApplyPatchRecord(run, *record->second, disc) : 0;
            } else if (canMake && !stopped) {
                done = CopyGameFile(run, *game);
            }
            run.Log("repair: " + Shown(game->Path) + ": " + (done ? "rebuilt" : canMake ? "failed" : "check only"));
            (done ? repaired : failed).push_back(game->Path);
            // One failure stops the rest: a disc refused or cancelled would be asked for again.
            if (canMake && !done) stopped = true;
            if (run.Ending()) stopped = true;
        }
    }

    std::string text;
    if (!repaired.empty()) text = "These game files were damaged or missing and have been repaired:" + NameLines(repaired);
    if (!failed.empty()) {
        if (!text.empty()) text += "\n\n";
        text += "These game files could not be repaired:" + NameLines(failed) +
                "\nReinstall the game from its discs, then apply this update again.";
    }
    // The renames on the disk before the player is told: a power cut must not bring the damage back.
    if (!repaired.empty() && !run.os.FlushVolume(s.InstallDir + "\\"))
        run.LogFailure("flush the volume of", s.InstallDir + "\\", run.os.LastError());
    progress.SetFileLabel("Done!");
    progress.SetProgress(100);
    run.screens.ShowMessage(run.FrontScreen(), text, kRepairCaption, MessageIcon::Information, MessageButtons::Ok);
    run.EndRun();
}

}  // namespace mendlet
