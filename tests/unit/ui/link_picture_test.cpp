#include "ui/link_picture.h"

#include <gtest/gtest.h>

namespace mendlet::ui {
namespace {

int Count(const LinkPicture& p, Rgb colour) {
    int n = 0;
    for (const Rgb& c : p.pixels) n += c == colour;
    return n;
}

TEST(LinkPicture, NoticePictureFillsItsSizeExactly) {
    LinkPicture p = DrawLinkPicture("Trouble Shooting", 77, 12);
    EXPECT_EQ(p.width, 77);
    EXPECT_EQ(p.height, 12);
    // The words end in the last column: nothing is cut off and nothing is wasted.
    bool lastColumnLit = false;
    for (int y = 0; y < p.height; ++y) lastColumnLit |= p.At(76, y) == kLinkText;
    EXPECT_TRUE(lastColumnLit);
}

TEST(LinkPicture, OnlyArrowTextAndTransparentBlack) {
    LinkPicture p = DrawLinkPicture("www.tamselquorridge.com", 125, 9);
    ASSERT_EQ(p.width, 125);
    ASSERT_EQ(p.height, 9);
    EXPECT_EQ(Count(p, kLinkArrow) + Count(p, kLinkText) + Count(p, kLinkBackground), 125 * 9);
    EXPECT_EQ(Count(p, kLinkArrow), 16);  // the arrow: a triangle four wide, seven high
    EXPECT_GT(Count(p, kLinkText), 100);
    // Arrow at the left edge, pointing right: widest in its middle row.
    EXPECT_EQ(p.At(0, 0), kLinkArrow);
    EXPECT_EQ(p.At(3, 3), kLinkArrow);
    EXPECT_EQ(p.At(3, 0), kLinkBackground);
    // Descenders (q, g) use the bottom rows.
    bool bottomLit = false;
    for (int x = 0; x < p.width; ++x) bottomLit |= p.At(x, 8) == kLinkText;
    EXPECT_TRUE(bottomLit);
}

TEST(LinkPicture, GrowsForALongHost) {
    std::string host = "downloads.updates.tamselquorridge-adventure.example.com";
    LinkPicture p = DrawLinkPicture(host, 125, 9);
    EXPECT_EQ(p.width, 7 + PixelTextWidth(host));
    EXPECT_GT(p.width, 125);
}

TEST(LinkPicture, EveryHostCharacterHasAGlyph) {
    std::string alphabet = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789.-_:/";
    for (char ch : alphabet) EXPECT_GT(PixelTextWidth(std::string(1, ch)), 0) << ch;
    EXPECT_EQ(PixelTextWidth("\x01"), 0);
}

}  // namespace
}  // namespace mendlet::ui
