// The screens' picture links where the desktop's shell cannot be asked: the address is shown
// over the screen whose link was clicked, for the player to copy.

#include "test_support.h"

#include <gtest/gtest.h>

#include "ui/control_ids.h"
#include "ui/unit1_win.h"
#include "ui/unit3_win.h"

namespace mendlet::ui::test {
namespace {

// Clicks the picture links of form3 and form1 and compares the addresses handed to the shell with
// the boxes shown. Whether the shell accepts an address is set through screens.shellOpensUrls.
class LinksTest : public ::testing::Test, protected RunFixture {
protected:
    TForm3 form3{app, run};
    TForm1 form1{app, run};

    void SetUp() override { ASSERT_TRUE(form3.Created() && form1.Created()); }

    // Press and release at the same point inside the picture. Both are sent, not posted, so the
    // link has been handled when Click returns.
    static void Click(HWND picture) {
        SendMessageA(picture, WM_LBUTTONDOWN, MK_LBUTTON, MAKELPARAM(3, 3));
        SendMessageA(picture, WM_LBUTTONUP, 0, MAKELPARAM(3, 3));
    }
};

TEST_F(LinksTest, WithoutTheShellTheAddressIsShownOverItsScreen) {
    screens.shellOpensUrls = false;
    Click(GetDlgItem(form3.Window().Handle(), kForm3Image1));
    Click(GetDlgItem(form1.Window().Handle(), kForm1Image1));
    const struct {
        Owner owner;
        std::string url;
    } expected[] = {
        {Owner::Form3, "http://" MENDLET_WEB_HOST "/troubleshooting.htm"},
        {Owner::Form1, "http://" MENDLET_WEB_HOST "/"},
    };
    // Both counts are asserted because the loop below indexes the two lists up to 1.
    ASSERT_EQ(screens.urls.size(), 2u);
    ASSERT_EQ(screens.messages.size(), 2u);
    for (size_t i = 0; i < 2; ++i) {
        // The attempt is recorded even though it fails, so each click leaves one address and one
        // box at the same index, both with the clicked screen as owner.
        EXPECT_EQ(screens.urls[i], std::make_pair(expected[i].owner, expected[i].url));
        EXPECT_EQ(screens.messages[i].owner, expected[i].owner);
        EXPECT_EQ(screens.messages[i].text, "Your browser could not be opened for you. To visit the page, open this "
                                       "address in your browser:\n" + expected[i].url);
        EXPECT_EQ(screens.messages[i].caption, "Mendlet");
        EXPECT_EQ(screens.messages[i].icon, MessageIcon::Information);
    }
}

TEST_F(LinksTest, OpenedByTheShellNoBoxIsShown) {
    Click(GetDlgItem(form3.Window().Handle(), kForm3Image1));
    Click(GetDlgItem(form1.Window().Handle(), kForm1Image1));
    EXPECT_EQ(screens.urls.size(), 2u);
    EXPECT_TRUE(screens.messages.empty());
}

}  // namespace
}  // namespace mendlet::ui::test
