// The three screens as built at start-up: sizes, frames, controls, and how they behave when
// shown, closed and activated.

#include "test_support.h"

#include <commctrl.h>
#include <gtest/gtest.h>

#include "platform/unique_handle_win.h"
#include "ui/control_ids.h"
#include "ui/unit1_win.h"
#include "ui/unit2_win.h"
#include "ui/unit3_win.h"

namespace mendlet::ui::test {
namespace {

// Builds the three screens on the application and run that RunFixture supplies. The fixture is a
// base class, so app, run and screens exist before the forms are constructed and are still there
// when the forms are destroyed, form2 first.
class ScreensTest : public ::testing::Test, protected RunFixture {
protected:
    TForm3 form3{app, run};
    TForm1 form1{app, run};
    TForm2 form2{app, run};

    void SetUp() override {
        ASSERT_TRUE(form3.Created() && form1.Created() && form2.Created());
        // form3 has to be told which window is the summary screen, because its Ok button shows
        // that window.
        form3.SetSummaryScreen(form1.Window());
        screens.Attach(form1, form2);
    }

    // Holds 255 characters and the zero; longer text would be cut. The longest text compared in
    // these tests has 84 characters.
    static std::string TextOf(HWND window) {
        char buffer[256] = {};
        SendMessageA(window, WM_GETTEXT, sizeof buffer, reinterpret_cast<LPARAM>(buffer));
        return buffer;
    }
};

TEST_F(ScreensTest, BuiltHiddenWithTheirClassesCaptionsAndClientSizes) {
    struct Case {
        HWND window;
        const char* className;
        const char* caption;
        int width, height;
    } cases[] = {
        {form3.Window().Handle(), kForm3Class, "IMPORTANT!", 545, 252},
        {form1.Window().Handle(), kForm1Class, "Mendlet v" MENDLET_VERSION, 409, 130},
        {form2.Window().Handle(), kForm2Class, "Processing...", 249, 92},
    };
    for (const Case& c : cases) {
        // The search goes by class name alone, so it also fails if another top-level window of
        // that class lies in front of this one.
        EXPECT_EQ(FindWindowA(c.className, nullptr), c.window) << c.className;
        EXPECT_FALSE(IsWindowVisible(c.window)) << c.className;
        EXPECT_EQ(TextOf(c.window), c.caption);
        RECT client{};
        GetClientRect(c.window, &client);
        // A client rectangle starts at 0,0, so right and bottom are the width and height
        // themselves.
        EXPECT_EQ(client.right, c.width) << c.className;
        EXPECT_EQ(client.bottom, c.height) << c.className;
        LONG_PTR style = GetWindowLongPtrA(c.window, GWL_STYLE);
        // One of these bits is enough to fail: the screens have no system menu, no sizing border
        // and no minimize or maximize box.
        EXPECT_FALSE(style & (WS_SYSMENU | WS_THICKFRAME | WS_MINIMIZEBOX | WS_MAXIMIZEBOX)) << c.className;
        EXPECT_EQ(GetWindow(c.window, GW_OWNER), app.Handle()) << c.className;
        // Centred on the screen.
        RECT frame{};
        GetWindowRect(c.window, &frame);
        // Left plus right is twice the centre, so it should equal the screen's width. The
        // tolerance of 1 is for odd remainders: a frame 251 wide on a screen of 1920 starts at 834
        // and ends at 1085, which adds up to 1919.
        EXPECT_NEAR(frame.left + frame.right, GetSystemMetrics(SM_CXSCREEN), 1) << c.className;
        EXPECT_NEAR(frame.top + frame.bottom, GetSystemMetrics(SM_CYSCREEN), 1) << c.className;
    }
    EXPECT_TRUE(GetWindowLongPtrA(form3.Window().Handle(), GWL_EXSTYLE) & WS_EX_TOPMOST);
    EXPECT_FALSE(GetWindowLongPtrA(form1.Window().Handle(), GWL_EXSTYLE) & WS_EX_TOPMOST);
    EXPECT_TRUE(GetWindowLongPtrA(form2.Window().Handle(), GWL_EXSTYLE) & WS_EX_DLGMODALFRAME);
    char title[32] = {};
    GetWindowTextA(app.Handle(), title, sizeof title);
    EXPECT_STREQ(title, "Mendlet");
}

TEST_F(ScreensTest, ControlsAtTheirPlaces) {
    struct Case {
        HWND form;
        int id;
        RECT rect;  // left, top, right, bottom in client coordinates
        // Null where the text is not compared; an empty string does demand an empty control.
        const char* text;
        bool visible;
    } cases[] = {
        {form3.Window().Handle(), kForm3Memo1, {8, 8, 537, 217}, nullptr, true},
        {form3.Window().Handle(), kForm3Ok, {416, 224, 465, 247}, "Ok", true},
        {form3.Window().Handle(), kForm3Cancel, {472, 224, 521, 247}, "Cancel", true},
        {form3.Window().Handle(), kForm3Image1, {10, 232, 87, 244}, nullptr, true},
        {form1.Window().Handle(), kForm1Image1, {10, 112, 135, 121}, nullptr, true},
        {form1.Window().Handle(), kForm1DataFile, {208, 104, 273, 121}, "data.bin file", false},
        {form1.Window().Handle(), kForm1Ok, {288, 103, 337, 126}, "Ok", true},
        {form1.Window().Handle(), kForm1Cancel, {344, 103, 393, 126}, "Cancel", true},
        {form1.Window().Handle(), kForm1Memo1, {0, 0, 409, 97}, "", true},
        {form1.Window().Handle(), kForm1Status, {8, 8, 401, 89}, "", true},
        {form2.Window().Handle(), kForm2ProgressBar1, {8, 32, 241, 45}, nullptr, true},
        {form2.Window().Handle(), kForm2Ok, {192, 64, 241, 85}, "Ok", false},
    };
    for (const Case& c : cases) {
        HWND control = GetDlgItem(c.form, c.id);
        // Stops the test at a missing control, as the checks below would only measure a null
        // window.
        ASSERT_NE(control, nullptr) << c.id;
        RECT r{};
        GetWindowRect(control, &r);
        // GetWindowRect answers in screen coordinates. The rectangle is converted as two points,
        // its top left and bottom right corners, to compare with the client coordinates of the
        // table.
        MapWindowPoints(HWND_DESKTOP, c.form, reinterpret_cast<POINT*>(&r), 2);
        EXPECT_EQ(r.left, c.rect.left) << c.id;
        EXPECT_EQ(r.top, c.rect.top) << c.id;
        EXPECT_EQ(r.right, c.rect.right) << c.id;
        EXPECT_EQ(r.bottom, c.rect.bottom) << c.id;
        if (c.text) {
            EXPECT_EQ(TextOf(control), c.text) << c.id;
        }
        // The screens are hidden; a control's own visibility bit says whether it shows with them.
        EXPECT_EQ((GetWindowLongPtrA(control, GWL_STYLE) & WS_VISIBLE) != 0, c.visible) << c.id;
    }
    EXPECT_EQ(TextOf(GetDlgItem(form3.Window().Handle(), kForm3Memo1)), std::string(75, '-'));
    EXPECT_FALSE(IsWindowEnabled(GetDlgItem(form1.Window().Handle(), kForm1Memo1)));
    // Status lies in front of the memo that frames it.
    HWND status = GetDlgItem(form1.Window().Handle(), kForm1Status);
    HWND memo = GetDlgItem(form1.Window().Handle(), kForm1Memo1);
    // GW_HWNDNEXT gives the window directly below in the Z order, so no other control may lie
    // between the two.
    EXPECT_EQ(GetWindow(status, GW_HWNDNEXT), memo);
}

// A monitor of 144 DPI: every edge of the 96-DPI layout times 1.5, the fonts larger, and back.
TEST_F(ScreensTest, MovedToAMonitorOfAnotherDpiTheLayoutScales) {
    struct Case {
        Form* form;
        int id;
        RECT rect;  // at 96 DPI
    } cases[] = {
        {&form3.Window(), kForm3Memo1, {8, 8, 537, 217}},      {&form3.Window(), kForm3Ok, {416, 224, 465, 247}},
        {&form3.Window(), kForm3Cancel, {472, 224, 521, 247}}, {&form3.Window(), kForm3Image1, {10, 232, 87, 244}},
        {&form1.Window(), kForm1Image1, {10, 112, 135, 121}},  {&form1.Window(), kForm1Status, {8, 8, 401, 89}},
        {&form1.Window(), kForm1Ok, {288, 103, 337, 126}},     {&form2.Window(), kForm2ProgressBar1, {8, 32, 241, 45}},
        {&form2.Window(), kForm2Ok, {192, 64, 241, 85}},
    };
    // Gives a control's rectangle in the client coordinates of its form, so that the position of
    // the form on the screen does not matter.
    auto rectOf = [](Form& form, int id) {
        RECT r{};
        GetWindowRect(GetDlgItem(form.Handle(), id), &r);
        MapWindowPoints(HWND_DESKTOP, form.Handle(), reinterpret_cast<POINT*>(&r), 2);
        return r;
    };
    // Asks the control for the font it draws with. A negative lfHeight gives the height of the
    // characters, a positive one that of the whole cell.
    auto fontHeight = [](HWND control) {
        LOGFONTA lf{};
        GetObjectA(reinterpret_cast<HFONT>(SendMessageA(control, WM_GETFONT, 0, 0)), sizeof lf, &lf);
        return lf.lfHeight;
    };
    for (int dpi : {144, 96}) {
        for (Form* form : {&form3.Window(), &form1.Window(), &form2.Window()}) {
            // The message is sent by hand, with the new DPI in both halves of wParam. The
            // suggested frame is the window's present one, not scaled, so a form that merely took
            // over its size would fail the client size checks below.
            RECT suggested{};
            GetWindowRect(form->Handle(), &suggested);
            SendMessageA(form->Handle(), WM_DPICHANGED, MAKEWPARAM(dpi, dpi), reinterpret_cast<LPARAM>(&suggested));
            EXPECT_EQ(form->Dpi(), dpi);
        }
        // MulDiv rounds to the nearest integer: at 144 DPI 8 becomes 12, and 545 becomes 818 from
        // 817.5. Edges are scaled, not sizes. Ok on form1 runs from 103 to 126, which gives 155
        // and 189 and so a height of 34, whereas its height of 23 scaled by itself would give 35.
        auto scaled = [dpi](LONG v) { return MulDiv(v, dpi, 96); };
        for (const Case& c : cases) {
            RECT r = rectOf(*c.form, c.id);
            EXPECT_EQ(r.left, scaled(c.rect.left)) << dpi << " " << c.id;
            EXPECT_EQ(r.top, scaled(c.rect.top)) << dpi << " " << c.id;
            EXPECT_EQ(r.right, scaled(c.rect.right)) << dpi << " " << c.id;
            EXPECT_EQ(r.bottom, scaled(c.rect.bottom)) << dpi << " " << c.id;
        }
        RECT client{};
        GetClientRect(form3.Window().Handle(), &client);
        EXPECT_EQ(client.right, scaled(545));
        EXPECT_EQ(client.bottom, scaled(252));
        GetClientRect(form2.Window().Handle(), &client);
        EXPECT_EQ(client.right, scaled(249));
        EXPECT_EQ(client.bottom, scaled(92));
        // Labels keep their places and take the larger font; their size follows the text.
        RECT elapsed = rectOf(form2.Window(), kForm2Elapsed);
        EXPECT_EQ(elapsed.left, scaled(8));
        EXPECT_EQ(elapsed.top, scaled(56));
        // The height is rounded first and negated afterwards: 11 at 144 DPI is 16.5, rounded to
        // 17, so -17 is expected, and -11 again at 96.
        EXPECT_EQ(fontHeight(GetDlgItem(form2.Window().Handle(), kForm2Elapsed)), -scaled(11));
        EXPECT_EQ(fontHeight(GetDlgItem(form3.Window().Handle(), kForm3Ok)), -scaled(11));
        EXPECT_EQ(fontHeight(GetDlgItem(form3.Window().Handle(), kForm3Memo1)), -scaled(11));
    }
}

TEST_F(ScreensTest, ProgressLabelsAreSizedToTheirTextOnOneLine) {
    HWND file = GetDlgItem(form2.Window().Handle(), kForm2File);
    RECT before{};
    // Taken before the text changes, since the height of one line depends on the font and is not a
    // fixed number here.
    GetWindowRect(file, &before);
    std::string longName(80, 'x');
    form2.SetFileLabel(longName + ".dat");
    RECT after{};
    GetWindowRect(file, &after);
    EXPECT_EQ(TextOf(file), longName + ".dat");
    EXPECT_GT(after.right - after.left, 249);            // runs past the window's edge
    EXPECT_EQ(after.bottom - after.top, before.bottom - before.top);  // still one line
    form2.SetFileLabel("a&b.dat");
    // Without this style a static control takes the ampersand as the mark of an underlined letter.
    // The style is checked because the window text keeps the ampersand either way.
    EXPECT_TRUE(GetWindowLongPtrA(file, GWL_STYLE) & SS_NOPREFIX);
}

TEST_F(ScreensTest, ShowingTheProgressScreenZeroesTheTimeLabels) {
    // Times other than zero are set first, so that the zeroes seen after Show can only come from
    // showing the screen.
    form2.SetElapsedLabel("Time elapsed: 03:07");
    form2.SetRemainingLabel("Time remaining: 12:00");
    form2.Show();
    Pump();
    EXPECT_EQ(TextOf(GetDlgItem(form2.Window().Handle(), kForm2Elapsed)), "Time elapsed: 00:00");
    EXPECT_EQ(TextOf(GetDlgItem(form2.Window().Handle(), kForm2Remaining)), "Time remaining: 00:00");
    // Set while the flow runs, without the loop: the activation does not undo it.
    form2.SetElapsedLabel("Time elapsed: 00:01");
    // Handles whatever Show left in the queue; a late reset of the labels would put 00:00 back
    // here.
    Pump();
    EXPECT_EQ(TextOf(GetDlgItem(form2.Window().Handle(), kForm2Elapsed)), "Time elapsed: 00:01");

    form2.SetProgress(42);
    HWND bar = GetDlgItem(form2.Window().Handle(), kForm2ProgressBar1);
    EXPECT_EQ(SendMessageA(bar, PBM_GETPOS, 0, 0), 42);
    // A value beyond the range is held at its end: 250 ends up as 100.
    form2.SetProgress(250);
    EXPECT_EQ(SendMessageA(bar, PBM_GETPOS, 0, 0), 100);
    // FALSE asks for the upper limit of the range, TRUE would ask for the lower.
    EXPECT_EQ(SendMessageA(bar, PBM_GETRANGE, FALSE, 0), 100);
    form2.ShowOk();
    EXPECT_TRUE(IsWindowVisible(GetDlgItem(form2.Window().Handle(), kForm2Ok)));
}

TEST_F(ScreensTest, ClosingTheSummaryOrProgressScreenNeitherHidesItNorEndsTheRun) {
    form1.Window().Show();
    form2.Show();
    // SendMessageA returns after the window has handled the close, so the checks need no Pump.
    // form3 is closed last, as that is what ends the run.
    SendMessageA(form1.Window().Handle(), WM_CLOSE, 0, 0);
    SendMessageA(form2.Window().Handle(), WM_CLOSE, 0, 0);
    EXPECT_TRUE(IsWindowVisible(form1.Window().Handle()));
    EXPECT_TRUE(IsWindowVisible(form2.Window().Handle()));
    EXPECT_FALSE(run.Ending());
    EXPECT_FALSE(app.Terminated());
    // The main window's close is the end of the run.
    SendMessageA(form3.Window().Handle(), WM_CLOSE, 0, 0);
    EXPECT_TRUE(run.Ending());
    EXPECT_TRUE(app.Terminated());
}

TEST_F(ScreensTest, PicturesOpenTheWebSite) {
    // A click is a press and a release, both inside the picture. The messages go straight to the
    // control, so the screens can stay hidden and the real mouse plays no part.
    auto click = [](HWND picture) {
        SendMessageA(picture, WM_LBUTTONDOWN, MK_LBUTTON, MAKELPARAM(3, 3));
        SendMessageA(picture, WM_LBUTTONUP, 0, MAKELPARAM(3, 3));
    };
    click(GetDlgItem(form3.Window().Handle(), kForm3Image1));
    click(GetDlgItem(form1.Window().Handle(), kForm1Image1));
    // Released outside the picture: no click.
    HWND picture = GetDlgItem(form1.Window().Handle(), kForm1Image1);
    SendMessageA(picture, WM_LBUTTONDOWN, MK_LBUTTON, MAKELPARAM(3, 3));
    // The picture on form1 is 125 pixels wide, from 10 to 135, so x = 300 lies outside it. The
    // list must stay at the two addresses of the clicks before.
    SendMessageA(picture, WM_LBUTTONUP, 0, MAKELPARAM(300, 3));
    ASSERT_EQ(screens.urls.size(), 2u);
    EXPECT_EQ(screens.urls[0].first, Owner::Form3);
    EXPECT_EQ(screens.urls[0].second, "http://" MENDLET_WEB_HOST "/troubleshooting.htm");
    EXPECT_EQ(screens.urls[1].first, Owner::Form1);
    EXPECT_EQ(screens.urls[1].second, "http://" MENDLET_WEB_HOST "/");
}

TEST_F(ScreensTest, PicturesLetTheWindowColourThroughTheirBlack) {
    form3.Window().Show();
    HWND picture = GetDlgItem(form3.Window().Handle(), kForm3Image1);
    // Paints at once, without the message loop; the pixels read below would otherwise depend on
    // when the paint message is handled.
    UpdateWindow(picture);
    const UniqueWindowDc dc(picture);
    COLORREF arrow = GetPixel(dc.get(), 0, 3);       // the arrow's tip column, in the picture's middle rows
    COLORREF background = GetPixel(dc.get(), 5, 0);  // black in the bitmap
    EXPECT_EQ(arrow, RGB(220, 62, 62));
    EXPECT_EQ(background, GetSysColor(COLOR_BTNFACE));
    // The cursor belongs to the window class. LoadCursor returns the shared system cursor, so
    // comparing handles is enough.
    EXPECT_EQ(reinterpret_cast<HCURSOR>(GetClassLongPtrA(picture, GCLP_HCURSOR)), LoadCursor(nullptr, IDC_HAND));
}

TEST_F(ScreensTest, OkOnTheNoticeScreenHidesItAndShowsTheSummary) {
    form3.Window().Show();
    Pump();
    // BM_CLICK runs the button's handler before it returns, so the change of screens can be
    // checked at once.
    SendMessageA(GetDlgItem(form3.Window().Handle(), kForm3Ok), BM_CLICK, 0, 0);
    // Not pumped further: that would run the preparing flow, which is not under test here.
    EXPECT_FALSE(IsWindowVisible(form3.Window().Handle()));
    EXPECT_TRUE(IsWindowVisible(form1.Window().Handle()));
    EXPECT_EQ(app.ActiveForm(), &form1.Window());
}

TEST_F(ScreensTest, TabFollowsTheSummaryScreensTabOrder) {
    form1.Window().Show();
    HWND ok = GetDlgItem(form1.Window().Handle(), kForm1Ok);
    HWND cancel = GetDlgItem(form1.Window().Handle(), kForm1Cancel);
    HWND status = GetDlgItem(form1.Window().Handle(), kForm1Status);
    HWND image = GetDlgItem(form1.Window().Handle(), kForm1Image1);
    // Show has already put the focus on Ok, without a Pump; the walk below starts from there.
    EXPECT_EQ(GetFocus(), ok);
    // DataFile is hidden and Memo1 disabled: both are passed over; the picture link comes last.
    for (HWND expected : {cancel, status, image, ok}) {
        form1.Window().FocusNext(false);
        EXPECT_EQ(GetFocus(), expected);
    }
    // The loop has come full circle to Ok. One step backward from there must wrap round to the
    // picture, the last stop.
    form1.Window().FocusNext(true);
    EXPECT_EQ(GetFocus(), image);
}

}  // namespace
}  // namespace mendlet::ui::test
