// The notice text on the notice screen: data\Update.txt as the run read it before the screen
// came up, line ends of every kind, no wrapping, and the report when it cannot be shown.

#include <gtest/gtest.h>

#include "test_support.h"  // first: <windows.h> before the services' declarations, as everywhere

#include "format/medium_files.h"
#include "platform/text_file.h"
#include "platform/unique_handle_win.h"
#include "ui/control_ids.h"
#include "ui/unit3_win.h"

namespace mendlet::ui::test {
namespace {

class NoticeTest : public ::testing::Test, protected RunFixture {
protected:
    TempCurrentFolder folder;
    TForm3 form3{app, run};

    HWND Memo(TForm3& form) { return GetDlgItem(form.Window().Handle(), kForm3Memo1); }
    HWND Memo() { return Memo(form3); }
    std::string MemoText(HWND memo) {
        std::string text(static_cast<size_t>(GetWindowTextLengthA(memo)) + 1, '\0');
        text.resize(static_cast<size_t>(GetWindowTextA(memo, text.data(), static_cast<int>(text.size()))));
        return text;
    }
    std::string MemoText() { return MemoText(Memo()); }
    int MemoLines(HWND memo) { return static_cast<int>(SendMessageA(memo, EM_GETLINECOUNT, 0, 0)); }
    int MemoLines() { return MemoLines(Memo()); }
    // As the run reads it before the notice screen comes up.
    void ReadNotice() {
        std::string text;
        state.NoticeText.reset();
        if (ReadWholeFile(os, kNoticeFile, ShareMode::Read, kControlFileLimit, text) == WholeRead::Read)
            state.NoticeText = std::move(text);
    }
    void Open() {
        ReadNotice();
        form3.Window().Show();
        Pump();
    }
};

TEST_F(NoticeTest, EveryKindOfLineEndShowsAsALineBreak) {
    struct Case {
        const char* file;
        const char* shown;
        int lines;
    } cases[] = {
        {"one\r\ntwo\r\nthree", "one\r\ntwo\r\nthree", 3},
        {"one\ntwo\nthree", "one\r\ntwo\r\nthree", 3},
        {"one\rtwo\rthree", "one\r\ntwo\r\nthree", 3},
        {"one\r\ntwo\nthree\r", "one\r\ntwo\r\nthree\r\n", 4},
        {"", "", 1},
    };
    for (const Case& c : cases) {
        folder.Put("data\\Update.txt", c.file);
        ReadNotice();
        TForm3 fresh(app, run);  // the text is loaded once per screen
        fresh.FormActivate();
        Pump();
        EXPECT_EQ(MemoText(Memo(fresh)), c.shown);
        EXPECT_EQ(MemoLines(Memo(fresh)), c.lines) << c.shown;
    }
    EXPECT_TRUE(screens.messages.empty());
}

TEST_F(NoticeTest, ShownOnActivationWithoutWrappingFromTheFirstLine) {
    std::string longLine(120, 'L');
    std::string text = longLine + "\r\n";
    for (int i = 0; i < 40; ++i) text += "line " + std::to_string(i) + "\r\n";
    folder.Put("data\\Update.txt", text);
    Open();
    EXPECT_EQ(MemoText(), text);
    EXPECT_EQ(MemoLines(), 42);  // the long line is one line; the last break opens an empty one
    EXPECT_EQ(SendMessageA(Memo(), EM_GETFIRSTVISIBLELINE, 0, 0), 0);
    EXPECT_TRUE(screens.messages.empty());
}

TEST_F(NoticeTest, MissingFileIsReportedByTheApplicationAndLeavesTheMemoEmpty) {
    Open();
    EXPECT_EQ(MemoText(), "");  // the design row of hyphens is gone too
    ASSERT_EQ(screens.messages.size(), 1u);
    EXPECT_EQ(screens.messages[0].owner, Owner::Application);
    EXPECT_EQ(screens.messages[0].caption, "Mendlet");
    EXPECT_EQ(screens.messages[0].text, "Cannot open file data\\Update.txt.");
    EXPECT_EQ(screens.messages[0].icon, MessageIcon::Error);
    // The screen goes on working: activation does not run again, and the run goes on.
    SetActiveWindow(form3.Window().Handle());
    Pump();
    EXPECT_EQ(screens.messages.size(), 1u);
    EXPECT_FALSE(run.Ending());
    EXPECT_TRUE(IsWindowEnabled(form3.Window().Handle()));
    EXPECT_TRUE(GetWindowLongPtrA(form3.Window().Handle(), GWL_EXSTYLE) & WS_EX_TOPMOST);
}

TEST_F(NoticeTest, AFileHeldOpenForWritingCannotBeShown) {
    folder.Put("data\\Update.txt", "notice");
    UniqueFile writer(CreateFileA("data\\Update.txt", GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                                  OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
    ASSERT_TRUE(writer);
    Open();
    writer.reset();
    ASSERT_EQ(screens.messages.size(), 1u);
    EXPECT_EQ(screens.messages[0].text, "Cannot open file data\\Update.txt.");
}

TEST_F(NoticeTest, TextBeyondTheMemosCapacityIsRefusedWhole) {
    folder.Put("data\\Update.txt", "0123456789\r\n0123456789");
    form3.Memo1().SetCapacity(16);
    Open();
    EXPECT_EQ(MemoText(), "");
    ASSERT_EQ(screens.messages.size(), 1u);
    EXPECT_EQ(screens.messages[0].text, "Text exceeds memo capacity.");
    EXPECT_EQ(screens.messages[0].caption, "Mendlet");
}

TEST_F(NoticeTest, ALongNoticeFitsTheMemo) {
    // Well past the 32767 characters an edit control holds by default.
    std::string text;
    while (text.size() < 200000) text += std::string(70, 'n') + "\r\n";
    folder.Put("data\\Update.txt", text);
    Open();
    EXPECT_EQ(MemoText().size(), text.size());
    EXPECT_TRUE(screens.messages.empty());
}

TEST_F(NoticeTest, LoadedOncePerRun) {
    folder.Put("data\\Update.txt", "first");
    Open();
    state.NoticeText = "second";
    // Hidden after Ok, then activated again by a click on its button from outside.
    form3.Window().Hide();
    form3.FormActivate();
    Pump();
    EXPECT_EQ(MemoText(), "first");
}

TEST_F(NoticeTest, CancelEndsTheRun) {
    folder.Put("data\\Update.txt", "notice");
    Open();
    SendMessageA(GetDlgItem(form3.Window().Handle(), kForm3Cancel), BM_CLICK, 0, 0);
    EXPECT_TRUE(run.Ending());
    EXPECT_TRUE(app.Terminated());
}

}  // namespace
}  // namespace mendlet::ui::test
