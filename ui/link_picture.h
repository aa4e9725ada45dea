#pragma once
// The web-site link pictures of the notice and summary screens: a small red arrow and the
// words in blue-violet on black, black being the transparent colour. Drawn from a built-in
// pixel font so that they look the same on every system and follow the web host setting.

#include <string>
#include <vector>

#include "platform/screens.h"

namespace mendlet::ui {

constexpr Rgb kLinkArrow{220, 62, 62};
constexpr Rgb kLinkText{65, 44, 152};
constexpr Rgb kLinkBackground{0, 0, 0};

struct LinkPicture {
    int width = 0;
    int height = 0;
    std::vector<Rgb> pixels;  // rows top to bottom
    Rgb At(int x, int y) const { return pixels[static_cast<size_t>(y * width + x)]; }
};

// Width in pixels of text in the pixel font (characters it lacks are left out).
int PixelTextWidth(const std::string& text);

// At least minWidth wide, wider when the words need it; height at least the font's nine rows.
LinkPicture DrawLinkPicture(const std::string& words, int minWidth, int height);

}  // namespace mendlet::ui
