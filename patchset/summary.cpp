#include "patchset/summary.h"

#include <algorithm>
#include <limits>
#include <string>

#include "format/hash_list.h"
#include "format/pad_format.h"
#include "patchset/old_copies.h"
#include "patchset/patch_set.h"

namespace mendlet {
namespace {

constexpr int64_t kKilobyte = 1024;
constexpr int64_t kMegabyte = 1048576;

// "7 MB", "1023 KB": whole units, truncated.
std::string ProcessedFigure(uint32_t totalBytes) {
    return totalBytes < kMegabyte ? std::to_string(totalBytes / kKilobyte) + " KB"
                                  : std::to_string(totalBytes / kMegabyte) + " MB";
}

// Rounded up, and one more unit even when the division is exact: "3 MB" for 2 MB.
std::string RequiredSpaceFigure(int64_t sizeDelta) {
    return sizeDelta / kMegabyte > 0 ? std::to_string(sizeDelta / kMegabyte + 1) + " MB"
                                     : std::to_string(sizeDelta / kKilobyte + 1) + " KB";
}

// A change of less than 1 KB either way is shown as 1 KB; nothing else is nudged.
int64_t DisplayedSizeDelta(int64_t sizeDelta) {
    if (sizeDelta / kKilobyte != 0) return sizeDelta;
    return sizeDelta > 0 ? sizeDelta + kKilobyte : sizeDelta - kKilobyte;
}

// An addition of 1 MB or more in MB; anything else, removals however large, in KB.
std::string SizeChangeFigure(int64_t displayedDelta) {
    if (displayedDelta / kMegabyte > 0) return std::to_string(displayedDelta / kMegabyte) + " MB";
    return std::to_string(displayedDelta / kKilobyte * (displayedDelta > 0 ? 1 : -1)) + " KB";
}

// The drive number of the free-space query: 'A' is 1, 'C' is 3; -1 for no drive at all. A
// record written with a lower-case letter names the same drive; taken as it stands it would
// name none and refuse every update.
int GameDriveNumber(const std::string& installDir) {
    if (installDir.empty()) return -1;
    int letter = static_cast<unsigned char>(installDir[0]);
    if (letter >= 'a' && letter <= 'z') letter -= 'a' - 'A';
    return letter - 64;
}

// The drive as the summary names it: "C:\", also for a game folder recorded as "C:".
std::string GameDriveRoot(const std::string& installDir) {
    return installDir.size() >= 3 ? installDir.substr(0, 3) : installDir + "\\";
}

// Builds one line and its highlighted runs.
class LineBuilder {
public:
    LineBuilder& Add(const std::string& part) {
        line_.Text += part;
        return *this;
    }
    LineBuilder& BeginHighlight() {
        line_.Runs.push_back({Position(), 0});
        return *this;
    }
    LineBuilder& EndHighlight() {
        line_.Runs.back().Length = Position() - line_.Runs.back().Start;
        return *this;
    }
    LineBuilder& AddHighlighted(const std::string& part) { return BeginHighlight().Add(part).EndHighlight(); }
    SummaryLine Take() { return std::move(line_); }

private:
    int32_t Position() const { return static_cast<int32_t>(line_.Text.size()); }
    SummaryLine line_;
};

SummaryLine UpdateLine(const UpdateState& state) {
    LineBuilder line;
    line.Add("* This program will update ");
    if (state.FromVersion == "ALL") {
        line.AddHighlighted("ANY version").Add(" of Tamsel Quorridge");
    } else if (state.FromVersion == "FIRST") {
        line.AddHighlighted("v1.0").Add(" of Tamsel Quorridge");
    } else if (state.FromVersion == "OPT") {
        line.AddHighlighted(state.ToVersion);
    } else {
        line.Add("Tamsel Quorridge ").AddHighlighted("v" + state.FromVersion);
    }
    if (state.FromVersion != "OPT") line.Add(" to ").AddHighlighted("v" + state.ToVersion + ".");
    return line.Take();
}

SummaryLine RequiredDiscsLine(bool discOne, bool discTwo) {
    LineBuilder line;
    line.Add("* This update requires Tamsel Quorridge ").BeginHighlight().Add("CD# ");
    if (discOne) line.Add("1");
    if (discTwo) line.Add(discOne ? " & 2" : "2");
    return line.Add(".").EndHighlight().Take();
}

SummaryLine NoDiscLine() {
    LineBuilder line;
    return line.Add("* This update requires ").AddHighlighted("no Tamsel Quorridge CD.").Take();
}

SummaryLine NoDiscInsertLine() {
    LineBuilder line;
    return line.AddHighlighted("No CD").Add(" is needed: your game already holds every file this update starts from.").Take();
}

SummaryLine SizesLine(const UpdateState& state) {
    const bool adds = state.SizeDelta > 0;
    LineBuilder line;
    line.Add("* This update will process ").AddHighlighted(ProcessedFigure(state.TotalBytes)).Add(" of data and ");
    line.Add(adds ? "add " : "remove ").AddHighlighted(SizeChangeFigure(state.SizeDelta));
    line.Add(adds ? " to" : " from").Add(" disc ").AddHighlighted(GameDriveRoot(state.InstallDir));
    return line.Take();
}

SummaryLine InsertDiscLine(bool discOne, bool discTwo) {
    LineBuilder line;
    line.Add("Please insert Tamsel Quorridge ").BeginHighlight().Add("CD# ");
    if (discOne) line.Add("1");
    line.EndHighlight();
    if (discTwo) {
        if (discOne) {
            line.Add(" (Optionally ").AddHighlighted("CD# 2").Add(" into other drive)");
        } else {
            line.Add("2");  // only "CD# " is highlighted here
        }
    }
    return line.Add(".").Take();
}

// Where line `index` starts: the lines before it as Status holds them, two characters per break.
int32_t LineStart(StatusText& status, int index) {
    int32_t start = 0;
    for (int i = 0; i < index; ++i) start += static_cast<int32_t>(status.ReadLine(i).size()) + 2;
    return start;
}

}  // namespace

void CheckFreeSpace(RunContext& run) {
    UpdateState& state = run.state;
    int64_t newBytes = 0;
    int64_t installedBytes = 0;
    // While a file is built, its old copy and the new one both take room: walk the records in
    // the order they are applied and keep the most the game folder ever grows by.
    int64_t grown = 0;
    int64_t peak = std::numeric_limits<int64_t>::min();
    for (const PatchList* list : {&state.DiscOneList, &state.DiscTwoList}) {
        for (const PatchRecord& record : *list) {
            const int64_t installed = InstalledSize(run, record.TargetName);
            newBytes += record.TargetSize;
            installedBytes += installed;
            if (record.Kind == kKindAll || record.Kind == kKindPatch) {
                peak = std::max(peak, grown + record.TargetSize);
                grown += record.TargetSize - installed;
            } else if (record.Kind == kKindDelete) {
                grown -= installed;
            }
            peak = std::max(peak, grown);
        }
    }
    state.SizeDelta = newBytes - installedBytes;
    // Never less than the change as a whole, whatever kinds the records have.
    const int64_t required = std::max(peak, state.SizeDelta);

    const int drive = GameDriveNumber(state.InstallDir);
    const int64_t freeBytes = drive < 0 ? -1 : run.os.FreeDiskBytes(drive);
    run.Log("free space: " + std::to_string(freeBytes) + " bytes free on " + state.InstallDir.substr(0, 3) + ", " +
            std::to_string(required) + " required (change " + std::to_string(state.SizeDelta) + ", peak " +
            std::to_string(peak) + ")");
    // An unknown free space (-1) refuses every update that does not shrink the game.
    if (freeBytes >= required) return;
    run.Fail("Not enough free space on drive " + state.InstallDir.substr(0, 3) + "\nThis update requires at least " +
             RequiredSpaceFigure(required) + " of free space.");
}

void SumTotalBytes(RunContext& run) {
    UpdateState& state = run.state;
    uint32_t total = 0;  // wraps past 4 GB, as the progress base always has
    for (const PatchList* list : {&state.DiscOneList, &state.DiscTwoList})
        for (const PatchRecord& record : *list) total += record.TargetSize;
    state.TotalBytes = total;
}

std::vector<SummaryLine> SummaryLines(const UpdateState& state) {
    // Every record needs its disc unless the list names the old copies whole.
    const bool discOne = NeedsDisc(state, 1);
    const bool discTwo = NeedsDisc(state, 2);
    const bool noDisc = !discOne && !discTwo && state.Hashes && state.Hashes->Version >= kWholeSourcesHashListVersion;
    LineBuilder last;
    last.AddHighlighted("PRESS 'OK' TO CONTINUE!");
    return {UpdateLine(state), noDisc ? NoDiscLine() : RequiredDiscsLine(discOne, discTwo), SizesLine(state),
            SummaryLine{}, noDisc ? NoDiscInsertLine() : InsertDiscLine(discOne, discTwo), last.Take()};
}

void ComposeSummary(RunContext& run) {
    run.state.SizeDelta = DisplayedSizeDelta(run.state.SizeDelta);
    WriteSummary(run.screens.Summary().Status(), SummaryLines(run.state), run.state.PendingSpans, kNavy);
}

void WriteSummary(StatusText& status, const std::vector<SummaryLine>& lines, std::vector<HighlightSpan>& pending,
                  Rgb colour) {
    for (size_t i = 0; i < lines.size(); ++i) {
        const int index = static_cast<int>(i);
        const SummaryLine& line = lines[i];
        const int32_t base = LineStart(status, index);
        // The last line takes the place of the empty line after the final break: the text
        // ends without a break.
        if (i + 1 == lines.size()) {
            status.ReplaceLine(index, line.Text);
        } else {
            status.AppendLine(line.Text);
        }
        if (line.Runs.empty()) continue;
        for (const HighlightSpan& span : line.Runs) pending.push_back({base + span.Start, span.Length});
        ApplyHighlights(status, pending, colour);
    }
}

void ApplyHighlights(RunContext& run, Rgb colour) {
    ApplyHighlights(run.screens.Summary().Status(), run.state.PendingSpans, colour);
}

void ApplyHighlights(StatusText& status, std::vector<HighlightSpan>& pending, Rgb colour) {
    for (const HighlightSpan& span : pending) {
        status.Select(span.Start, span.Length);
        status.ColourSelection(colour);
    }
    pending.clear();
}

}  // namespace mendlet
