/*
 * Checks how a page name becomes a full address and what following a link does. The host is the
 * macro MENDLET_WEB_HOST, joined to its neighbours as string literals, so the tests hold for
 * whatever host the build sets. Each link is tried twice, on screens whose shell opens addresses
 * and on screens whose shell cannot.
 */
#include "run/web_site.h"

#include <gtest/gtest.h>

#include "support/fake_screens.h"

namespace mendlet {
namespace {

TEST(WebAddress, TheBuildsHostAndThePage) {
    EXPECT_EQ(WebAddress(""), "http://" MENDLET_WEB_HOST "/");
    EXPECT_EQ(WebAddress("troubleshooting.htm"), "http://" MENDLET_WEB_HOST "/troubleshooting.htm");
}

// Each screen's link: the shell is asked first; only where it cannot be asked is the address
// shown, over that screen, for the player to copy.
TEST(OpenWebPage, TheShellOpensItOrTheAddressIsShown) {
    const struct {
        Owner owner;
        std::string url;
    } links[] = {
        {Owner::Form3, "http://" MENDLET_WEB_HOST "/troubleshooting.htm"},
        {Owner::Form1, "http://" MENDLET_WEB_HOST "/"},
    };
    for (const auto& link : links) {
        test::FakeScreens opens;
        OpenWebPage(opens, link.owner, link.url);
        EXPECT_EQ(opens.urlsOpened, (std::vector<std::pair<Owner, std::string>>{{link.owner, link.url}}));
        EXPECT_TRUE(opens.messages.empty()) << link.url;

        test::FakeScreens cannot;
        // OpenUrl now returns false but still records the address, so both the attempt and the
        // message box can be checked.
        cannot.shellOpensUrls = false;
        OpenWebPage(cannot, link.owner, link.url);
        EXPECT_EQ(cannot.urlsOpened, (std::vector<std::pair<Owner, std::string>>{{link.owner, link.url}}));
        // An assertion that ends the test, since the next check indexes messages[0].
        ASSERT_EQ(cannot.messages.size(), 1u) << link.url;
        EXPECT_EQ(cannot.messages[0],
                  (test::ShownMessage{link.owner,
                                      "Your browser could not be opened for you. To visit the page, open this "
                                      "address in your browser:\n" + link.url,
                                      "Mendlet", MessageIcon::Information, MessageButtons::Ok}));
    }
}

}  // namespace
}  // namespace mendlet
