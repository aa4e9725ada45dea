/*
 * Checks the summary text, the space figures behind it and the refusal shown when a drive is too
 * full, using fake screens and a fake system. Tests that compose the summary fill an UpdateState,
 * run ComposeSummary through a RunContext, then read the text, colours and call log that the fake
 * status pane recorded. Tests of the space check put drives and files into the fake system, run
 * CheckFreeSpace, then read SizeDelta, the messages and whether the run is ending. Table-driven
 * tests build new state and screens for each row, so no text or ending carries over.
 */
#include "patchset/summary.h"

#include <gtest/gtest.h>

#include "format/game_files.h"
#include "support/fake_system.h"
#include "support/test_run.h"
#include "support/worked_summary.h"

namespace mendlet {
namespace {

using test::ShownMessage;

// The tests pass size 0 with kind 'D', so a deletion adds nothing to a total and only takes away
// the installed file's length.
PatchRecord Record(const std::string& name, uint32_t size, uint8_t kind = 'P') {
    return PatchRecord{"data\\CD_1.0\\" + name, name, size, kind, 0};
}

// The summary's lines with every navy run in brackets; everything else must be black.
std::vector<std::string> MarkedLines(const test::FakeStatus& s) {
    EXPECT_EQ(s.colours.size(), s.text.size());
    std::vector<std::string> lines(1);
    bool navy = false;
    for (size_t i = 0; i < s.text.size(); ++i) {
        const bool here = s.colours[i] == kNavy;
        EXPECT_TRUE(here || s.colours[i] == kBlack) << "character " << i;
        // The bracket goes in before the character that changes colour. A navy run that stops at a
        // line's end is closed by the black '\r', while lines.back() is still that line.
        if (here != navy) lines.back() += here ? "[" : "]";
        navy = here;
        // The pair counts as one break, so the '\n' is neither copied nor checked for colour. Text
        // that ends in a break yields a last, empty line.
        if (s.text.compare(i, 2, "\r\n") == 0) {
            lines.emplace_back();
            ++i;
            continue;
        }
        lines.back() += s.text[i];
    }
    // A run that reaches the end of the text meets no black character to close it, as happens with
    // the last summary line.
    if (navy) lines.back() += "]";
    return lines;
}

// Google Test builds a new fixture for each test, so the state, run, os and screens used below
// start afresh every time.
class SummaryTest : public ::testing::Test, protected test::TestRun<> {
protected:
    SummaryTest() { state.InstallDir = "C:\\Games\\Adventure"; }

    void Lists(int discOne, int discTwo) {
        for (int i = 0; i < discOne; ++i) state.DiscOneList.push_back(Record("tq0" + std::to_string(i) + ".mrf", 1));
        for (int i = 0; i < discTwo; ++i) state.DiscTwoList.push_back(Record("tq3" + std::to_string(i) + ".mrf", 1));
    }

    test::FakeStatus& Status() { return screens.summary.status; }
};

TEST_F(SummaryTest, WorkedExample) {
    state = test::WorkedSummaryState();

    ComposeSummary(run);

    const auto& lines = test::kWorkedSummaryLines;
    EXPECT_EQ(Status().text, test::WorkedSummaryText());
    // The sixth line starts at 258 and has 23 characters, so a size of 281 also shows that no line
    // break follows it.
    EXPECT_EQ(Status().text.size(), 281u);

    EXPECT_EQ(Status().Runs(kNavy), test::kWorkedSummarySpans);
    for (size_t i = 0; i < Status().colours.size(); ++i)
        EXPECT_EQ(Status().colours[i], test::InWorkedSummarySpan(static_cast<int>(i)) ? kNavy : kBlack)
            << "character " << i;

    // Each line is written, then its own runs coloured: five batches.
    const std::vector<std::string> log = {
        "append:" + lines[0], "select:27,4",  "colour", "select:55,6",  "colour",
        "append:" + lines[1], "select:103,10", "colour",
        "append:" + lines[2], "select:142,4", "colour", "select:163,4", "colour", "select:176,3", "colour",
        "append:",
        "append:" + lines[4], "select:214,5", "colour", "select:232,5", "colour",
        "replace:5:" + lines[5], "select:258,23", "colour",
    };
    EXPECT_EQ(Status().log, log);
    EXPECT_TRUE(state.PendingSpans.empty());
}

// The lines as data: each run counted from the start of its own line.
TEST(SummaryLines, WorkedExampleLineByLine) {
    const std::vector<SummaryLine> lines = SummaryLines(test::WorkedSummaryState());
    const std::vector<std::vector<HighlightSpan>> runs = {
        {{27, 4}, {55, 6}}, {{40, 10}}, {{27, 4}, {48, 4}, {61, 3}}, {}, {{31, 5}, {49, 5}}, {{0, 23}}};
    // Both arrays are indexed by the same counter below, so a wrong count has to stop the test
    // here.
    ASSERT_EQ(lines.size(), 6u);
    for (size_t i = 0; i < lines.size(); ++i) {
        EXPECT_EQ(lines[i].Text, test::kWorkedSummaryLines[i]) << i;
        EXPECT_EQ(lines[i].Runs, runs[i]) << i;
    }
}

// "ALL" becomes "ANY version of" before the title, "OPT" leaves just the target version without
// title or 'v', and the other two texts are shown as versions with a 'v' in front.
TEST_F(SummaryTest, VersionsDiscsAndDrive) {
    struct Case {
        const char* from;
        const char* to;
        int discOne, discTwo;
        const char* installDir;
        const char* line0;
        const char* line1;
        const char* line2end;
        const char* line4;
    };
    const Case cases[] = {
        {"ALL", "1.02", 1, 1, "C:\\Games",
         "* This program will update [ANY version] of Tamsel Quorridge to [v1.02.]",
         "* This update requires Tamsel Quorridge [CD# 1 & 2.]", " disc [C:\\]",
         "Please insert Tamsel Quorridge [CD# 1] (Optionally [CD# 2] into other drive)."},
        {"OPT", "1.5b", 1, 0, "C:",
         "* This program will update [1.5b]",
         "* This update requires Tamsel Quorridge [CD# 1.]", " disc [C:\\]",
         "Please insert Tamsel Quorridge [CD# 1]."},
        {"1.01", "1.02", 0, 2, "D:\\",
         "* This program will update Tamsel Quorridge [v1.01] to [v1.02.]",
         "* This update requires Tamsel Quorridge [CD# 2.]", " disc [D:\\]",
         "Please insert Tamsel Quorridge [CD# ]2."},
        {"first", "1.02", 0, 0, "E:\\Tamsel",  // keywords are compared exactly
         "* This program will update Tamsel Quorridge [vfirst] to [v1.02.]",
         "* This update requires Tamsel Quorridge [CD# .]", " disc [E:\\]",
         "Please insert Tamsel Quorridge [CD# ]."},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.line0);
        test::FakeScreens views;
        UpdateState fresh;
        fresh.FromVersion = c.from;
        fresh.ToVersion = c.to;
        fresh.InstallDir = c.installDir;
        for (int i = 0; i < c.discOne; ++i) fresh.DiscOneList.push_back(Record("tq00.mrf", 1));
        // The same record is added as often as the row asks. Two entries still read "CD# 2.",
        // because the line names discs and doesn't count files.
        for (int i = 0; i < c.discTwo; ++i) fresh.DiscTwoList.push_back(Record("tq30.mrf", 1));
        RunContext r{fresh, os, views};
        ComposeSummary(r);
        const auto lines = MarkedLines(views.summary.status);
        ASSERT_EQ(lines.size(), 6u);
        EXPECT_EQ(lines[0], c.line0);
        EXPECT_EQ(lines[1], c.line1);
        // Only the ending is compared, since the figures in front of it are covered by
        // ProcessFigureAndDirection.
        EXPECT_TRUE(lines[2].ends_with(c.line2end)) << lines[2];
        EXPECT_EQ(lines[3], "");
        EXPECT_EQ(lines[4], c.line4);
        EXPECT_EQ(lines[5], "[PRESS 'OK' TO CONTINUE!]");
    }
}

TEST_F(SummaryTest, ProcessFigureAndDirection) {
    struct Case {
        uint32_t totalBytes;
        int64_t sizeDelta;
        const char* line2;
    };
    // Figures are divided and the rest dropped: 1048575 / 1024 gives 1023 KB, and 5 MB plus
    // 1048575 bytes stays 5 MB. An amount moves to MB at exactly 1048576. The change reads at
    // least 1 KB, so 700 and -1023 both show 1 KB, while the processed total may show 0 KB. A
    // change of zero takes the "remove" wording.
    const Case cases[] = {
        {7340032, 1572864, "[7 MB] of data and add [1 MB] to"},
        {500, 0, "[0 KB] of data and remove [1 KB] from"},
        {1048575, 700, "[1023 KB] of data and add [1 KB] to"},
        {1048576, 1, "[1 MB] of data and add [1 KB] to"},
        {0xFFFFFFFF, 1023, "[4095 MB] of data and add [1 KB] to"},
        {1024, 1024, "[1 KB] of data and add [1 KB] to"},
        {2047, 1048575, "[1 KB] of data and add [1023 KB] to"},
        {0, 1048576, "[0 KB] of data and add [1 MB] to"},
        {0, 5 * 1048576 + 1048575, "[0 KB] of data and add [5 MB] to"},
        {0, -1, "[0 KB] of data and remove [1 KB] from"},
        {0, -1023, "[0 KB] of data and remove [1 KB] from"},
        {0, -1024, "[0 KB] of data and remove [1 KB] from"},
        {0, -2047, "[0 KB] of data and remove [1 KB] from"},
        {0, -3000000, "[0 KB] of data and remove [2929 KB] from"},  // a removal is never in MB
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.line2);
        test::FakeScreens views;
        UpdateState fresh;
        fresh.FromVersion = "FIRST";
        fresh.ToVersion = "1.02";
        fresh.InstallDir = "C:\\Games";
        fresh.TotalBytes = c.totalBytes;
        fresh.SizeDelta = c.sizeDelta;
        RunContext r{fresh, os, views};
        ComposeSummary(r);
        EXPECT_EQ(MarkedLines(views.summary.status).at(2),
                  std::string("* This update will process ") + c.line2 + " disc [C:\\]");
    }
}

TEST_F(SummaryTest, TotalBytesWrapsAt32Bits) {
    state.DiscOneList = {Record("tq00.mrf", 0xFFFFFFF0u), Record("tq01.mrf", 0x10)};
    state.DiscTwoList = {Record("tq30.mrf", 5), Record("tq31.mrf", 0, 'D')};
    // A leftover value, which shows that the sum replaces the old total instead of adding to it.
    state.TotalBytes = 77;
    SumTotalBytes(run);
    // 0xFFFFFFF0 + 0x10 wraps to 0 in 32 bits; disc two then adds 5 and 0.
    EXPECT_EQ(state.TotalBytes, 5u);
}

TEST_F(SummaryTest, ApplyHighlightsColoursInOrderAndEmptiesTheList) {
    Status().AppendLine("abcdefgh");
    // The later position comes first: the log must keep the list's order, while Runs reports the
    // same spans by position.
    state.PendingSpans = {{5, 2}, {1, 3}};
    ApplyHighlights(run, Rgb{200, 1, 2});
    EXPECT_EQ(Status().log, (std::vector<std::string>{"append:abcdefgh", "select:5,2", "colour", "select:1,3", "colour"}));
    EXPECT_EQ(Status().Runs(Rgb{200, 1, 2}), (std::vector<std::pair<int, int>>{{1, 3}, {5, 2}}));
    EXPECT_TRUE(state.PendingSpans.empty());
    ApplyHighlights(run, kNavy);
    // Still five entries: with the list emptied, a second call selects nothing and can't recolour
    // the earlier spans.
    EXPECT_EQ(Status().log.size(), 5u);
}

// Messages are compared whole, so owner, title, icon and buttons have to match as well as the
// text.
ShownMessage NoSpace(const std::string& drive, const std::string& figure) {
    return {Owner::Form1,
            "Not enough free space on drive " + drive + "\nThis update requires at least " + figure + " of free space.",
            "Error", MessageIcon::Error, MessageButtons::Ok};
}

// Installed files are found whatever the case of their names, in a folder that depends on the
// name: Resources for the .mrf files, Bin for Tamsel.exe, the install folder itself for
// readme.txt.
TEST_F(SummaryTest, SizeDeltaCountsEveryRecordAgainstItsInstalledFile) {
    os.AddDrive('C', DriveType::Fixed);
    os.PutFile("C:\\Games\\Adventure\\Resources\\tq00.mrf", std::string(1000, 'x'));
    os.PutFile("C:\\Games\\Adventure\\Bin\\tamsel.exe", std::string(300, 'x'));
    os.PutFile("C:\\Games\\Adventure\\README.TXT", std::string(40, 'x'));
    os.PutFile("C:\\Games\\Adventure\\Bin\\tq30.mrf", std::string(7, 'x'));  // not where tq30.mrf lives
    os.PutFile("C:\\Games\\Adventure\\Resources\\tq31.mrf", std::string(5000, 'x'));
    state.DiscOneList = {Record("tq00.mrf", 1500), Record("Tamsel.exe", 100), Record("readme.txt", 40)};
    state.DiscTwoList = {Record("tq30.mrf", 2000), Record("tq31.mrf", 0, 'D'), Record("new.dll", 0xFFFFFFFFu, 'A')};

    CheckFreeSpace(run);

    // The sum is 3640 + 4294967295 - 6340 = 4294964595, too large for a signed 32-bit integer, so
    // it has to be kept in 64 bits. Records without an installed file, tq30.mrf and new.dll,
    // subtract nothing.
    EXPECT_EQ(state.SizeDelta, int64_t{1500 + 100 + 40 + 2000 + 0} + 0xFFFFFFFFll - (1000 + 300 + 40 + 5000));
    EXPECT_TRUE(screens.messages.empty());
    EXPECT_FALSE(run.Ending());
}

TEST_F(SummaryTest, FreeSpaceCheck) {
    struct Case {
        const char* installDir;
        int64_t sizeDelta;  // one new file of this size, or an installed file shrunk by it
        int64_t freeOnC;
        const char* drive;   // of the message; null: the check passes
        const char* figure;
    };
    // The figure is the need in whole units plus one: 500000 / 1024 = 488 gives "489 KB", and
    // 2097152 / 1048576 = 2 gives "3 MB". MB is used from 1048576 bytes on.
    const Case cases[] = {
        {"C:\\Games", 1048576, 1048576, nullptr, nullptr},  // equal passes
        {"C:\\Games", 1048576, 1048575, "C:\\", "2 MB"},
        {"C:\\Games", 2097152, 0, "C:\\", "3 MB"},          // one more even when exact
        {"C:\\Games", 2097151, 0, "C:\\", "2 MB"},
        {"C:\\Games", 500000, 499999, "C:\\", "489 KB"},
        {"C:\\Games", 1023, 0, "C:\\", "1 KB"},
        {"C:\\Games", 0, 0, nullptr, nullptr},
        {"C:\\Games", 0, -1, "C:\\", "1 KB"},               // unknown free space refuses
        {"C:\\Games", -10, -1, nullptr, nullptr},
        {"C:", 4096, 100, "C:", "5 KB"},                    // drive text: at most three characters
        {"D:\\Games", 10, 1 << 30, "D:\\", "1 KB"},         // D has no room; C's room does not count
        {"Q:\\Games", 0, 1 << 30, "Q:\\", "1 KB"},          // no such drive: -1
        {"c:\\games", 1048576, 1048576, nullptr, nullptr},  // a lower-case letter names drive C
        {"c:\\games", 1048576, 1048575, "c:\\", "2 MB"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.installDir) + " " + std::to_string(c.sizeDelta) + " " + std::to_string(c.freeOnC));
        test::FakeSystem system;
        test::FakeScreens views;
        system.AddDrive('C', DriveType::Fixed, c.freeOnC);
        // One byte short of the 10 that the D row needs, so that row is refused only if D's own
        // free space is read.
        system.AddDrive('D', DriveType::Fixed, 9);
        UpdateState fresh;
        fresh.InstallDir = c.installDir;
        if (c.sizeDelta >= 0) {
            fresh.DiscTwoList.push_back(Record("new.dll", static_cast<uint32_t>(c.sizeDelta)));
        } else {
            // A negative change comes from deleting a file of that length: the record adds 0 and
            // the installed bytes are subtracted. The file must lie in Bin, where a .dll is looked
            // up.
            system.PutFile(fresh.InstallDir + "\\Bin\\old.dll", std::string(static_cast<size_t>(-c.sizeDelta), 'x'));
            fresh.DiscTwoList.push_back(Record("old.dll", 0, 'D'));
        }
        RunContext r{fresh, system, views};

        CheckFreeSpace(r);

        EXPECT_EQ(fresh.SizeDelta, c.sizeDelta);
        if (c.drive) {
            EXPECT_EQ(views.messages, std::vector{NoSpace(c.drive, c.figure)});
            // A refusal shows its one message and also ends the run, closing exactly once.
            EXPECT_TRUE(r.Ending());
            EXPECT_EQ(views.closes, 1);
        } else {
            EXPECT_TRUE(views.messages.empty());
            EXPECT_FALSE(r.Ending());
        }
    }
}

// While a file is built, its old copy and the new one both take room: the check asks for the
// most the game folder ever grows by on the way, in the order the records are applied.
TEST(FreeSpacePeak, CountsEachNewFilesCopyBesideTheOldOne) {
    struct Installed {
        const char* name;
        size_t size;
    };
    struct Case {
        const char* what;
        std::vector<Installed> installed;
        PatchList discOne, discTwo;
        int64_t sizeDelta;
        int64_t required;  // the least free space that passes
    };
    auto record = [](const char* name, uint32_t size, uint8_t kind = 'P') { return Record(name, size, kind); };
    // A new copy is counted before the old file is freed. Third row: +1000 is the peak, -5000
    // leaves -4000, +4000 returns to 0 and -1000 ends at -1000, so 1000 bytes are enough. The need
    // isn't raised to zero, hence -9000 for a lone deletion. Kind 'X' builds no copy but still
    // needs 690, its net change.
    const Case cases[] = {
        {"a file grown by 100 bytes needs room for all of it", {{"tq00.mrf", 1000}}, {record("tq00.mrf", 1100)}, {},
         100, 1100},
        {"a shrinking file still needs room for its copy", {{"tq00.mrf", 5000}}, {record("tq00.mrf", 3000)}, {},
         -2000, 3000},
        {"room freed by an earlier file counts", {{"tq00.mrf", 5000}, {"tq30.mrf", 1000}},
         {record("tq00.mrf", 1000)}, {record("tq30.mrf", 4000)}, -1000, 1000},
        {"a deletion only frees, after its place in the order", {{"tq00.mrf", 100}, {"tq30.mrf", 9000}},
         {record("tq00.mrf", 2000)}, {record("tq30.mrf", 0, 'D')}, -7100, 2000},
        {"deletions alone need nothing", {{"tq30.mrf", 9000}}, {}, {record("tq30.mrf", 0, 'D')}, -9000, -9000},
        {"an unknown kind changes nothing but still counts in the change", {{"tq00.mrf", 10}},
         {record("tq00.mrf", 700, 'X')}, {}, 690, 690},
        {"no records", {}, {}, {}, 0, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // The exact need must pass and one byte less must be refused, which fixes the limit from
        // both sides.
        for (int64_t freeBytes : {c.required, c.required - 1}) {
            test::TestRun<> t;
            t.os.AddDrive('C', DriveType::Fixed, freeBytes);
            t.state.InstallDir = "C:\\Games";
            for (const auto& file : c.installed) t.os.PutFile(InstalledPath("C:\\Games", file.name), std::string(file.size, 'x'));
            t.state.DiscOneList = c.discOne;
            t.state.DiscTwoList = c.discTwo;
            CheckFreeSpace(t.run);
            // The net change is stored whether or not the check passes, and it stays apart from
            // the peak that decides.
            EXPECT_EQ(t.state.SizeDelta, c.sizeDelta);
            EXPECT_EQ(t.run.Ending(), freeBytes < c.required) << freeBytes;
        }
    }
    // The refusal names the peak, rounded up as before.
    test::TestRun<> t;
    t.os.AddDrive('C', DriveType::Fixed, 500);
    t.state.InstallDir = "C:\\Games";
    t.os.PutFile("C:\\Games\\Resources\\tq00.mrf", std::string(3 * 1048576, 'x'));
    t.state.DiscOneList = {record("tq00.mrf", 3 * 1048576 + 1000)};
    CheckFreeSpace(t.run);
    // The copy takes 3146728 bytes beside the old file: 3 whole MB, plus one, reads "4 MB". The
    // net growth of 1000 bytes would read "1 KB", so the figure shows which number is used.
    EXPECT_EQ(t.screens.messages, std::vector{NoSpace("C:\\", "4 MB")});
}

}  // namespace
}  // namespace mendlet
