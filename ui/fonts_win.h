#pragma once
// Fonts of the screens, with sensible stand-ins where a face is not installed.

#include <windows.h>

#include <string>

#include "platform/unique_handle_win.h"

namespace mendlet::ui {

// Pixels per inch of the layout as designed; a screen at another DPI scales from it.
inline constexpr int kBaseDpi = 96;

// "MS Sans Serif", 8 point (11 pixels at 96 DPI), default character set: the screens' own font.
UniqueFont CreateFormFont(int dpi = kBaseDpi);
// "Lucida Console", 8 point, ANSI: the notice text, or another fixed-pitch face.
UniqueFont CreateFixedFont(int dpi = kBaseDpi);

bool FontFaceInstalled(const std::string& face);
std::string FaceOf(HFONT font);

}  // namespace mendlet::ui
