#include "ui/status_positions.h"

#include <gtest/gtest.h>

namespace mendlet::ui {
namespace {

// The summary of the worked example, as the control gives it back with CR LF breaks.
const std::string kSummary =
    "* This program will update v1.0 of Tamsel Quorridge to v1.02.\r\n"
    "* This update requires Tamsel Quorridge CD# 1 & 2.\r\n"
    "* This update will process 7 MB of data and add 1 MB to disc C:\\\r\n"
    "\r\n"
    "Please insert Tamsel Quorridge CD# 1 (Optionally CD# 2 into other drive).\r\n"
    "PRESS 'OK' TO CONTINUE!";

TEST(SingleBreakPosition, TakesOneCharacterPerEarlierBreak) {
    ASSERT_EQ(kSummary.size(), 281u);
    struct Case {
        int64_t crlf;
        int32_t single;
    } cases[] = {
        {0, 0},     {27, 27},   {61, 61},  // line 0: no break before
        {62, 62},                           // between CR and LF: just after the break
        {63, 62},   {103, 102},             // line 1
        {142, 140}, {176, 174}, {179, 177}, // line 2
        {181, 178}, {183, 179},             // the empty line 3, then line 4
        {214, 210}, {258, 253}, {281, 276}, // line 5 and the end of the text
        {300, 295},                         // past the end: every break counted
        {-5, -5},
    };
    for (const Case& c : cases) EXPECT_EQ(SingleBreakPosition(kSummary, c.crlf), c.single) << c.crlf;
}

TEST(FindLine, LogicalLinesAndTheEmptyLineAfterTheLastBreak) {
    struct Case {
        std::string text;
        int index;
        bool found;
        int32_t start, end;
    } cases[] = {
        {kSummary, 0, true, 0, 61},
        {kSummary, 2, true, 115, 179},
        {kSummary, 3, true, 181, 181},
        {kSummary, 5, true, 258, 281},
        {kSummary, 6, false, 0, 0},
        {"a\r\nb\r\n", 2, true, 6, 6},  // after an append: the empty line past the break
        {"a\r\nb\r\n", 3, false, 0, 0},
        {"", 0, true, 0, 0},
        {"", 1, false, 0, 0},
        {"a\rb\nc", 0, true, 0, 5},  // only CR LF separates lines
        {"a", -1, false, 0, 0},
    };
    for (const Case& c : cases) {
        auto line = FindLine(c.text, c.index);
        ASSERT_EQ(line.has_value(), c.found) << c.index;
        if (!line) continue;
        EXPECT_EQ(line->start, c.start) << c.index;
        EXPECT_EQ(line->end, c.end) << c.index;
    }
}

}  // namespace
}  // namespace mendlet::ui
