// The screens without a mouse, and the progress on the taskbar button.

#include "test_support.h"

#include <gtest/gtest.h>

#include "media/disc_drives.h"
#include "ui/control_ids.h"
#include "ui/unit1_win.h"
#include "ui/unit2_win.h"
#include "ui/unit3_win.h"

namespace mendlet::ui::test {
namespace {

// Writes each call as text into a list, so that a test can compare a whole sequence, order
// included. The list is held by reference because the application takes over this object while the
// test still has to read the calls; it must exist for as long as calls come in.
class RecordingTaskbar : public TaskbarProgress {
public:
    std::vector<std::string>& calls;
    explicit RecordingTaskbar(std::vector<std::string>& log) : calls(log) {}
    void SetState(TaskbarState state) override {
        // Indexed by the value of the state, so the names must stay in the order of TaskbarState.
        static const char* const names[] = {"none", "normal", "paused", "error"};
        calls.push_back(names[static_cast<int>(state)]);
    }
    void SetValue(uint32_t done, uint32_t total) override {
        calls.push_back(std::to_string(done) + "/" + std::to_string(total));
    }
};

// The three screens on a fresh application, with the taskbar calls recorded and keys sent through
// Press.
class KeyboardTest : public ::testing::Test, protected RunFixture {
protected:
    TForm3 form3{app, run};
    TForm1 form1{app, run};
    TForm2 form2{app, run};
    std::vector<std::string> taskbar;

    void SetUp() override {
        ASSERT_TRUE(form3.Created() && form1.Created() && form2.Created());
        form3.SetSummaryScreen(form1.Window());
        screens.Attach(form1, form2);
        // Set before a screen is shown, so the list begins with the first Show.
        app.SetTaskbar(std::make_unique<RecordingTaskbar>(taskbar));
        // Preparing is not under test here.
        form1.onPrepare = [] {};
    }

    HWND Item(Form& form, int id) { return GetDlgItem(form.Handle(), id); }

    // A key as the message loop gets it: the screens' keys first, then the focused control.
    void Press(WPARAM key) {
        MSG msg{GetFocus(), WM_KEYDOWN, key, 1, 0, {}};
        // When PreTranslate returns true the key has been used up. Dispatching it as well would
        // let one press act twice, for instance on the button that has the focus.
        if (!app.PreTranslate(msg)) {
            TranslateMessage(&msg);
            DispatchMessageA(&msg);
        }
        // Handles what the key left in the queue, such as the character message from
        // TranslateMessage, before the test looks at the result.
        Pump();
    }
};

TEST_F(KeyboardTest, FocusStartsOnOkOfTheNoticeAndSummaryScreens) {
    form3.Window().Show();
    Pump();
    EXPECT_EQ(GetFocus(), Item(form3.Window(), kForm3Ok));
    // Ok of the notice screen has the focus, so Enter presses it, and the focus moves on to Ok of
    // the summary.
    Press(VK_RETURN);
    EXPECT_FALSE(IsWindowVisible(form3.Window().Handle()));
    EXPECT_EQ(GetFocus(), Item(form1.Window(), kForm1Ok));
}

TEST_F(KeyboardTest, TabReachesTheTextAndThePictureOfTheNoticeScreen) {
    form3.Window().Show();
    Pump();
    HWND ok = Item(form3.Window(), kForm3Ok), cancel = Item(form3.Window(), kForm3Cancel);
    HWND image = Item(form3.Window(), kForm3Image1), memo = Item(form3.Window(), kForm3Memo1);
    // Four steps make the full circle from Ok back to Ok; one step backward then lands on the
    // text.
    for (HWND expected : {cancel, image, memo, ok}) {
        Press(VK_TAB);
        EXPECT_EQ(GetFocus(), expected);
    }
    form3.Window().FocusNext(true);
    EXPECT_EQ(GetFocus(), memo);
}

TEST_F(KeyboardTest, EnterPressesTheFocusedButtonElseTheDefaultOne) {
    form3.Window().Show();
    Pump();
    SetFocus(Item(form3.Window(), kForm3Memo1));
    Press(VK_RETURN);  // from the text: Ok
    EXPECT_FALSE(IsWindowVisible(form3.Window().Handle()));
    EXPECT_TRUE(IsWindowVisible(form1.Window().Handle()));
    EXPECT_FALSE(run.Ending());

    // Enter goes to the focused Cancel here, not to the default Ok, and so ends the run.
    SetFocus(Item(form1.Window(), kForm1Cancel));
    Press(VK_RETURN);
    EXPECT_TRUE(run.Ending());
}

// Each case builds its own application and run, so that a run ended by one screen cannot count for
// the next.
TEST(KeyboardEscape, IsCancelWhereThereIsOne) {
    enum Screen { Notice, Summary, Progress };
    struct Case {
        Screen screen;
        bool ends;
    } cases[] = {{Notice, true}, {Summary, true}, {Progress, false}};
    for (const Case& c : cases) {
        RunFixture fresh;
        std::vector<std::string> taskbar;
        fresh.app.SetTaskbar(std::make_unique<RecordingTaskbar>(taskbar));
        TForm3 form3(fresh.app, fresh.run);
        TForm1 form1(fresh.app, fresh.run);
        TForm2 form2(fresh.app, fresh.run);
        form1.onPrepare = [] {};
        Form& form = c.screen == Notice ? form3.Window() : c.screen == Summary ? form1.Window() : form2.Window();
        form.Show();
        Pump();
        // GetFocus is null when no window of this thread has the focus; the key is then addressed
        // to the form itself.
        MSG msg{GetFocus() ? GetFocus() : form.Handle(), WM_KEYDOWN, VK_ESCAPE, 1, 0, {}};
        fresh.app.PreTranslate(msg);
        EXPECT_EQ(fresh.run.Ending(), c.ends) << form.Caption();
    }
}

TEST_F(KeyboardTest, ThePictureLinkOpensOnEnterAndSpace) {
    form3.Window().Show();
    Pump();
    HWND image = Item(form3.Window(), kForm3Image1);
    SetFocus(image);
    Press(VK_RETURN);
    Press(VK_SPACE);
    ASSERT_EQ(screens.urls.size(), 2u);
    EXPECT_EQ(screens.urls[1].second, "http://" MENDLET_WEB_HOST "/troubleshooting.htm");
    // Enter on the picture must not also press the default Ok, which would have hidden this
    // screen.
    EXPECT_TRUE(IsWindowVisible(form3.Window().Handle()));
    EXPECT_TRUE(GetWindowLongPtrA(image, GWL_STYLE) & WS_TABSTOP);
}

TEST_F(KeyboardTest, TheProgressScreensOkTakesTheFocusAtDone) {
    form1.Window().Show();
    form2.Show();
    Pump();
    form2.ShowOk();
    EXPECT_EQ(GetFocus(), Item(form2.Window(), kForm2Ok));
    Press(VK_RETURN);
    EXPECT_TRUE(run.Ending());
}

TEST_F(KeyboardTest, TheTaskbarButtonFollowsTheBar) {
    form2.Show();
    form2.SetProgress(40);
    form2.ShowWaiting(true);
    form2.SetProgress(55);
    form2.ShowWaiting(false);
    form2.SetProgress(250);  // beyond the end: a full bar
    form2.ShowOk();
    // Show writes "normal" and "0/100". Progress made during the wait changes the value but not
    // the paused state, and ShowOk clears the button with "none".
    EXPECT_EQ(taskbar, (std::vector<std::string>{"normal", "0/100", "40/100", "paused", "55/100", "normal",
                                                  "100/100", "none"}));
}

TEST_F(KeyboardTest, TheTaskbarButtonShowsTheFailureThatEndsTheRun) {
    form2.Show();
    run.SetPhase(Phase::Applying);
    form2.SetProgress(30);
    run.Fail("Error writing file: x");
    form2.ShowWaiting(false);  // a prompt closing after the failure does not hide it
    // The list ends at "error": no "normal" follows from ShowWaiting.
    EXPECT_EQ(taskbar, (std::vector<std::string>{"normal", "0/100", "30/100", "error"}));
    ASSERT_EQ(screens.messages.size(), 1u);
}

TEST_F(KeyboardTest, TheDiscPromptPausesTheTaskbarButton) {
    // No CD-ROM drive holds the disc; the recorded box answers Ok, so Cancel is never chosen,
    // and the run is ended from outside instead, as closing the taskbar button would.
    form2.Show();
    run.SetPhase(Phase::Applying);
    state.DiscDriveCount = 0;
    // Ended before the wait begins, so WaitForDisc has to give up and return false.
    run.EndRun();
    EXPECT_FALSE(WaitForDisc(run, 1));
    // The button is paused for the prompt and set back to normal, although no disc was found.
    EXPECT_EQ(taskbar, (std::vector<std::string>{"normal", "0/100", "paused", "normal"}));
}

}  // namespace
}  // namespace mendlet::ui::test
