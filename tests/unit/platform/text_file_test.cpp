#include "platform/text_file.h"

#include <gtest/gtest.h>

#include "run/error_report.h"
#include "support/fake_screens.h"
#include "support/fake_system.h"

namespace mendlet {
namespace {

TEST(SplitLines, EveryKindOfLineEnd) {
    struct Case { std::string text; std::vector<std::string> lines; };
    const Case cases[] = {
        {"", {}},
        {"a", {"a"}},
        {"a\r\n", {"a"}},
        {"a\r\nb\nc\rd", {"a", "b", "c", "d"}},
        {"\r\n\r\n", {"", ""}},
        {"a\n\rb", {"a", "", "b"}},  // LF then CR: two line ends
        {"a\r\r\nb", {"a", "", "b"}},
    };
    for (const auto& c : cases) EXPECT_EQ(SplitLines(c.text), c.lines) << c.text;
}

TEST(ToCrLf, TurnsEveryLineEndIntoCrLf) {
    EXPECT_EQ(ToCrLf("a\nb\rc\r\nd"), "a\r\nb\r\nc\r\nd");
    EXPECT_EQ(ToCrLf("\n"), "\r\n");
}

TEST(ReadWholeFile, ReadsBytesOrNothing) {
    test::FakeSystem os;
    std::string bytes(200000, 'x');
    bytes[150000] = '\0';
    os.PutFile("data\\Update.txt", bytes);
    EXPECT_EQ(ReadWholeFile(os, "data\\update.TXT", ShareMode::Read), bytes);
    EXPECT_EQ(ReadWholeFile(os, "data\\missing.txt", ShareMode::Read), std::nullopt);
    os.FailNth(test::Op::Read, 1);
    EXPECT_EQ(ReadWholeFile(os, "data\\Update.txt", ShareMode::Read), std::nullopt);
}

TEST(ErrorReport, FullStopRuleAndForm) {
    EXPECT_EQ(ErrorReportText("Cannot open file data\\Update.txt"), "Cannot open file data\\Update.txt.");
    EXPECT_EQ(ErrorReportText("Done."), "Done.");
    EXPECT_EQ(ErrorReportText("Stop!"), "Stop!");
    EXPECT_EQ(ErrorReportText("Ends in 7"), "Ends in 7.");
    EXPECT_EQ(ErrorReportText("Ends in -"), "Ends in -");  // '-' is below '.'
    EXPECT_EQ(ErrorReportText(""), "");
    test::FakeScreens screens;
    ShowErrorReport(screens, CannotOpenFileMessage("data.bin"));
    ASSERT_EQ(screens.messages.size(), 1u);
    EXPECT_EQ(screens.messages[0], (test::ShownMessage{Owner::Application, "Cannot open file data.bin.", "Mendlet",
                                                       MessageIcon::Error, MessageButtons::Ok}));
}

}  // namespace
}  // namespace mendlet
