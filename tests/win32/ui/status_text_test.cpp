// The summary written into a real Status control, highlights applied in the batches the
// summary uses, then every character's colour read back from the control.

#include <gtest/gtest.h>

#include <utility>
#include <vector>

#include "test_support.h"  // first: it brings <windows.h> in before the system interface

#include "patchset/summary.h"
#include "support/worked_summary.h"
#include "ui/control_ids.h"
#include "ui/unit1_win.h"
#include "ui/unit2_win.h"

namespace mendlet::ui::test {
namespace {

using Span = std::pair<int, int>;

const auto& kLines = mendlet::test::kWorkedSummaryLines;

class StatusTextTest : public ::testing::Test, protected RunFixture {
protected:
    TForm1 form1{app, run};
    StatusText& status = form1.Status();

    void Highlight(const std::vector<Span>& spans) {
        for (auto [start, length] : spans) {
            status.Select(start, length);
            status.ColourSelection(kNavy);
        }
    }

    // The whole text with CR LF breaks, as another program reads it.
    std::string WindowText() {
        HWND control = GetDlgItem(form1.Window().Handle(), kForm1Status);
        char buffer[1024] = {};
        SendMessageA(control, WM_GETTEXT, sizeof buffer, reinterpret_cast<LPARAM>(buffer));
        return buffer;
    }

    // The summary's own lines and runs, written and coloured the way the summary screen does.
    void WriteWorkedExample() {
        std::vector<HighlightSpan> pending;
        WriteSummary(status, SummaryLines(mendlet::test::WorkedSummaryState()), pending, kNavy);
        EXPECT_TRUE(pending.empty());
    }

    void ExpectWorkedExample() {
        std::string text = WindowText();
        ASSERT_EQ(text, mendlet::test::WorkedSummaryText());
        ASSERT_EQ(text.size(), 281u);

        // Walk the text with CR LF = 2 and the control with a break = 1 side by side.
        RichText& control = form1.StatusControl();
        int controlPosition = 0;
        int navy = 0;
        for (int i = 0; i < static_cast<int>(text.size()); ++i) {
            if (text[static_cast<size_t>(i)] == '\n') continue;  // the control holds the break once
            COLORREF colour = control.ColourAt(controlPosition);
            COLORREF want = mendlet::test::InWorkedSummarySpan(i) ? RGB(0, 0, 128) : RGB(0, 0, 0);
            EXPECT_EQ(colour, want) << "character " << i << " '" << text[static_cast<size_t>(i)] << "'";
            navy += colour == RGB(0, 0, 128);
            ++controlPosition;
        }
        EXPECT_EQ(controlPosition, 276);
        EXPECT_EQ(navy, 4 + 6 + 10 + 4 + 4 + 3 + 5 + 5 + 23);
    }
};

TEST_F(StatusTextTest, WorkedExampleColoursExactlyTheNineRuns) {
    ASSERT_TRUE(form1.Created());
    WriteWorkedExample();
    ExpectWorkedExample();
}

// The summary's own composition, through the screens, into the real control.
TEST_F(StatusTextTest, ComposedSummaryComesOutAsTheWorkedExample) {
    TForm2 form2{app, run};
    screens.Attach(form1, form2);
    state = mendlet::test::WorkedSummaryState();
    ComposeSummary(run);
    ExpectWorkedExample();
}

TEST_F(StatusTextTest, ReadsLogicalLinesNotWrappedDisplayLines) {
    WriteWorkedExample();
    for (int i = 0; i < 6; ++i) EXPECT_EQ(status.ReadLine(i), kLines[static_cast<size_t>(i)]) << i;
    EXPECT_EQ(status.ReadLine(6), "");
}

TEST_F(StatusTextTest, AWrappedLineIsStillOneLine) {
    std::string longLine;
    for (int i = 0; i < 30; ++i) longLine += "word" + std::to_string(i) + " ";
    status.AppendLine(longLine);
    status.AppendLine("next");
    EXPECT_EQ(status.ReadLine(0), longLine);
    EXPECT_EQ(status.ReadLine(1), "next");
    // Word wrap is on: the control shows the long line on several display lines.
    HWND control = GetDlgItem(form1.Window().Handle(), kForm1Status);
    EXPECT_GT(SendMessageA(control, EM_GETLINECOUNT, 0, 0), 3);
}

TEST_F(StatusTextTest, ReplacingAMiddleLineKeepsItsBreakAndLaterHighlights) {
    status.AppendLine("first");
    status.AppendLine("second");
    Highlight({{7, 6}});  // "second"
    status.ReplaceLine(0, "1st line");
    EXPECT_EQ(WindowText(), "1st line\r\nsecond\r\n");
    EXPECT_EQ(status.ReadLine(1), "second");
    // The replacement is black, the earlier highlight stays where its text went.
    RichText& control = form1.StatusControl();
    EXPECT_EQ(control.ColourAt(0), RGB(0, 0, 0));
    EXPECT_EQ(control.ColourAt(9), RGB(0, 0, 128));   // 's' of "second"
    EXPECT_EQ(control.ColourAt(8), RGB(0, 0, 0));     // the break
    // A line past the empty one after the last break does not exist: nothing changes.
    status.ReplaceLine(5, "nowhere");
    EXPECT_EQ(WindowText(), "1st line\r\nsecond\r\n");
}

TEST_F(StatusTextTest, TextAppendedAfterAHighlightIsBlack) {
    status.AppendLine("abc");
    Highlight({{0, 5}});  // runs over the break: the break itself turns navy
    status.AppendLine("def");
    RichText& control = form1.StatusControl();
    EXPECT_EQ(control.ColourAt(2), RGB(0, 0, 128));
    for (int p = 4; p < 7; ++p) EXPECT_EQ(control.ColourAt(p), RGB(0, 0, 0)) << p;
}

}  // namespace
}  // namespace mendlet::ui::test
