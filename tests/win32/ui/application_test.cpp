// The application object: when a screen counts as activated, and how the run ends.

#include <gtest/gtest.h>

#include <stdexcept>

#include "test_support.h"
#include "ui/form_win.h"

namespace mendlet::ui::test {
namespace {

class ApplicationTest : public ::testing::Test, protected RunFixture {
protected:
    Form a{app, {.className = "TTestA", .caption = "A", .clientWidth = 200, .clientHeight = 100}};
    Form b{app, {.className = "TTestB", .caption = "B", .clientWidth = 200, .clientHeight = 100}};
    int activationsA = 0, activationsB = 0;

    void SetUp() override {
        ASSERT_TRUE(a.Created() && b.Created());
        a.onActivate = [this] { ++activationsA; };
        b.onActivate = [this] { ++activationsB; };
    }
};

TEST_F(ApplicationTest, AScreenIsActivatedAgainOnlyAfterAnotherScreenWasActive) {
    a.Show();
    Pump();
    EXPECT_EQ(activationsA, 1);
    // A window that is not a screen (as a message box) comes and goes: no new activation.
    HWND box = CreateWindowExA(0, "STATIC", "box", WS_POPUP | WS_VISIBLE | WS_CAPTION, 0, 0, 100, 50, a.Handle(),
                               nullptr, nullptr, nullptr);
    SetActiveWindow(box);
    Pump();
    DestroyWindow(box);
    SetActiveWindow(a.Handle());
    Pump();
    EXPECT_EQ(activationsA, 1);
    // Another screen in front, then this one again: that is a new activation.
    b.Show();
    Pump();
    EXPECT_EQ(activationsB, 1);
    SetActiveWindow(a.Handle());
    Pump();
    EXPECT_EQ(activationsA, 2);
}

TEST_F(ApplicationTest, ClosingTheHiddenMainWindowEndsTheLoopOnceTheHandlerReturns) {
    bool handlerFinished = false;
    bool screensStillThere = false;
    a.onActivate = [&] {
        a.Post([&] {
            a.Hide();
            screens.CloseMainWindow();
            // A modal loop inside the same handler (a message box) must not end anything.
            Pump();
            screensStillThere = IsWindow(a.Handle()) != FALSE;
            handlerFinished = true;
        });
    };
    EXPECT_EQ(app.Run(a), 0);
    EXPECT_TRUE(handlerFinished);
    EXPECT_TRUE(screensStillThere);
    EXPECT_FALSE(IsWindowVisible(a.Handle()));
    EXPECT_FALSE(IsWindowVisible(app.Handle()));
}

TEST_F(ApplicationTest, AnExceptionFromAHandlerBecomesTheErrorReport) {
    std::vector<std::string> reports;
    app.onError = [&](const std::string& message) {
        // Shown with the screens disabled behind it.
        EXPECT_FALSE(IsWindowEnabled(a.Handle()));
        reports.push_back(message);
    };
    a.onActivate = [] { throw std::runtime_error("Something broke"); };
    a.Show();
    Pump();
    ASSERT_EQ(reports.size(), 1u);
    EXPECT_EQ(reports[0], "Something broke");
    EXPECT_TRUE(IsWindowEnabled(a.Handle()));
}

}  // namespace
}  // namespace mendlet::ui::test
