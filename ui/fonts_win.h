#pragma once
// Fonts of the screens, with sensible stand-ins where a face is not installed.

#include <windows.h>

#include <string>

#include "ui/handles_win.h"

namespace mendlet::ui {

// "MS Sans Serif", 8 point (11 pixels), default character set: the screens' own font.
UniqueFont CreateFormFont();
// "Lucida Console", 8 point, ANSI: the notice text, or another fixed-pitch face.
UniqueFont CreateFixedFont();

bool FontFaceInstalled(const std::string& face);
std::string FaceOf(HFONT font);

}  // namespace mendlet::ui
