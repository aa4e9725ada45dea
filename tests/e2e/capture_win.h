#pragma once
// Pixels as the player sees them: screenshots and the icon of a message box.

#include <windows.h>

#include <cstdint>
#include <string>
#include <vector>

namespace e2e {

struct Pixels {
    int width = 0, height = 0;
    std::vector<uint32_t> rgb;  // 0x00RRGGBB, top row first
    uint32_t At(int x, int y) const { return rgb[static_cast<size_t>(y) * static_cast<size_t>(width) + static_cast<size_t>(x)]; }
};

// A rectangle of the screen; the whole screen when the rectangle is empty.
bool CaptureScreen(RECT area, Pixels& pixels);
bool SaveBmp(const Pixels& pixels, const std::string& path);

// "error", "warning", "information", "question", "none" or "unknown": which of the system's
// message-box icons the box shows, found by drawing each and comparing with the screen.
std::string IconOfMessageBox(HWND box);

}  // namespace e2e
