#pragma once
// Positions in the summary text. The logic counts every line break as two characters (CR LF);
// RichEdit 2.0 and later count a break as one. These helpers work on the control's text as
// read back with CR LF breaks.

#include <cstdint>
#include <optional>
#include <string>

namespace mendlet::ui {

// The control position of a position that counts each CR LF as two characters.
int32_t SingleBreakPosition(const std::string& crlfText, int64_t position);

// A logical line (not a wrapped display line): [start, end) in CR LF positions, break excluded.
struct LineRange {
    int32_t start = 0;
    int32_t end = 0;
};

// Line `index` of the text; the line after the last break exists and may be empty.
std::optional<LineRange> FindLine(const std::string& crlfText, int index);

}  // namespace mendlet::ui
