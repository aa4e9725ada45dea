#include "patchset/summary.h"

#include <string>

#include "patchset/patch_set.h"

namespace mendlet {
namespace {

constexpr int64_t kKilobyte = 1024;
constexpr int64_t kMegabyte = 1048576;

// One summary line in the making. Its highlighted runs go to the pending list at their
// places in the whole text, so the line needs the position at which it will start.
class SummaryLine {
public:
    SummaryLine(UpdateState& state, int32_t base) : state_(state), base_(base) {}

    void Add(const std::string& part) { text_ += part; }
    void BeginHighlight() { state_.PendingSpans.push_back({Position(), 0}); }
    void EndHighlight() {
        HighlightSpan& span = state_.PendingSpans.back();
        span.Length = Position() - span.Start;
    }
    void AddHighlighted(const std::string& part) {
        BeginHighlight();
        Add(part);
        EndHighlight();
    }
    const std::string& Text() const { return text_; }

private:
    int32_t Position() const { return base_ + static_cast<int32_t>(text_.size()); }

    UpdateState& state_;
    int32_t base_;
    std::string text_;
};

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
    for (const PatchList* list : {&state.DiscOneList, &state.DiscTwoList}) {
        for (const PatchRecord& record : *list) {
            newBytes += record.TargetSize;
            installedBytes += InstalledSize(run, record.TargetName);
        }
    }
    state.SizeDelta = newBytes - installedBytes;

    const std::string& dir = state.InstallDir;
    // Drive number from the letter: 'A' is 1, 'C' is 3. A record written with a lower-case
    // letter names the same drive; taken as it stands it would name none and refuse every update.
    int letter = dir.empty() ? 0 : static_cast<unsigned char>(dir[0]);
    if (letter >= 'a' && letter <= 'z') letter -= 'a' - 'A';
    const int64_t freeBytes = dir.empty() ? -1 : run.os.FreeDiskBytes(letter - 64);
    // An unknown free space (-1) refuses every update that does not shrink the game.
    if (freeBytes >= state.SizeDelta) return;

    // Rounded up, and one more unit even when the division is exact.
    std::string figure = state.SizeDelta / kMegabyte > 0
                             ? std::to_string(state.SizeDelta / kMegabyte + 1) + " MB"
                             : std::to_string(state.SizeDelta / kKilobyte + 1) + " KB";
    run.Fail("Not enough free space on drive " + dir.substr(0, 3) + "\nThis update requires at least " + figure +
             " of free space.");
}

void SumTotalBytes(RunContext& run) {
    UpdateState& state = run.state;
    uint32_t total = 0;  // wraps past 4 GB, as the progress base always has
    for (const PatchList* list : {&state.DiscOneList, &state.DiscTwoList})
        for (const PatchRecord& record : *list) total += record.TargetSize;
    state.TotalBytes = total;
}

void ApplyHighlights(RunContext& run, Rgb colour) {
    StatusText& status = run.screens.Summary().Status();
    for (const HighlightSpan& span : run.state.PendingSpans) {
        status.Select(span.Start, span.Length);
        status.ColourSelection(colour);
    }
    run.state.PendingSpans.clear();
}

void ComposeSummary(RunContext& run) {
    UpdateState& state = run.state;
    StatusText& status = run.screens.Summary().Status();
    const bool discOne = !state.DiscOneList.empty();
    const bool discTwo = !state.DiscTwoList.empty();

    {
        SummaryLine line(state, LineStart(status, 0));
        line.Add("* This program will update ");
        if (state.FromVersion == "ALL") {
            line.AddHighlighted("ANY version");
            line.Add(" of Tamsel Quorridge");
        } else if (state.FromVersion == "FIRST") {
            line.AddHighlighted("v1.0");
            line.Add(" of Tamsel Quorridge");
        } else if (state.FromVersion == "OPT") {
            line.AddHighlighted(state.ToVersion);
        } else {
            line.Add("Tamsel Quorridge ");
            line.AddHighlighted("v" + state.FromVersion);
        }
        if (state.FromVersion != "OPT") {
            line.Add(" to ");
            line.AddHighlighted("v" + state.ToVersion + ".");
        }
        status.AppendLine(line.Text());
        ApplyHighlights(run, kNavy);
    }

    {
        SummaryLine line(state, LineStart(status, 1));
        line.Add("* This update requires Tamsel Quorridge ");
        line.BeginHighlight();
        line.Add("CD# ");
        if (discOne) line.Add("1");
        if (discTwo) line.Add(discOne ? " & 2" : "2");
        line.Add(".");
        line.EndHighlight();
        status.AppendLine(line.Text());
        ApplyHighlights(run, kNavy);
    }

    {
        SummaryLine line(state, LineStart(status, 2));
        line.Add("* This update will process ");
        line.AddHighlighted(state.TotalBytes < kMegabyte ? std::to_string(state.TotalBytes / kKilobyte) + " KB"
                                                         : std::to_string(state.TotalBytes / kMegabyte) + " MB");
        line.Add(" of data and ");
        // Less than 1 KB either way is shown as 1 KB; only the displayed delta is nudged.
        const bool adds = state.SizeDelta > 0;
        line.Add(adds ? "add " : "remove ");
        if (state.SizeDelta / kKilobyte == 0) state.SizeDelta += adds ? kKilobyte : -kKilobyte;
        line.AddHighlighted(state.SizeDelta / kMegabyte > 0
                                ? std::to_string(state.SizeDelta / kMegabyte) + " MB"
                                : std::to_string(state.SizeDelta / kKilobyte * (adds ? 1 : -1)) + " KB");
        line.Add(adds ? " to" : " from");
        line.Add(" disc ");
        const std::string& dir = state.InstallDir;
        line.AddHighlighted(dir.size() >= 3 ? dir.substr(0, 3) : dir + "\\");
        status.AppendLine(line.Text());
        ApplyHighlights(run, kNavy);
    }

    status.AppendLine("");

    {
        SummaryLine line(state, LineStart(status, 4));
        line.Add("Please insert Tamsel Quorridge ");
        line.BeginHighlight();
        line.Add("CD# ");
        if (discOne) line.Add("1");
        line.EndHighlight();
        if (discTwo) {
            if (discOne) {
                line.Add(" (Optionally ");
                line.AddHighlighted("CD# 2");
                line.Add(" into other drive)");
            } else {
                line.Add("2");
            }
        }
        line.Add(".");
        status.AppendLine(line.Text());
        ApplyHighlights(run, kNavy);
    }

    {
        // The empty line after the last break becomes the final line, with no break of its own.
        SummaryLine line(state, LineStart(status, 5));
        line.AddHighlighted("PRESS 'OK' TO CONTINUE!");
        status.ReplaceLine(5, line.Text());
        ApplyHighlights(run, kNavy);
    }
}

}  // namespace mendlet
