/*
 * Converts positions and finds lines in text with CR LF breaks, by plain scanning and without
 * touching a control.
 */
#include "ui/status_positions.h"

#include <algorithm>
#include <limits>

namespace mendlet::ui {

// In "ab\r\ncd" position 4, the "c", becomes 3, and position 3, between CR and LF, becomes 3 too.
int32_t SingleBreakPosition(const std::string& crlfText, int64_t position) {
    // Every break that ends before the position takes one character away; a position between
    // CR and LF lands just after the break.
    int64_t breaks = 0;
    // Only the scan is clamped: in that text position 10 still loses one break and gives 9.
    size_t limit = static_cast<size_t>(std::clamp<int64_t>(position, 0, static_cast<int64_t>(crlfText.size())));
    for (size_t i = 0; i + 1 < limit; ++i) {
        if (crlfText[i] == '\r' && crlfText[i + 1] == '\n') {
            ++breaks;
            ++i;
        }
    }
    int64_t result = position - breaks;
    return static_cast<int32_t>(std::clamp<int64_t>(result, std::numeric_limits<int32_t>::min(),
                                                    std::numeric_limits<int32_t>::max()));
}

std::optional<LineRange> FindLine(const std::string& crlfText, int index) {
    if (index < 0) return std::nullopt;
    size_t start = 0;
    for (int i = 0; i < index; ++i) {
        size_t br = crlfText.find("\r\n", start);
        if (br == std::string::npos) return std::nullopt;
        start = br + 2;
    }
    size_t end = crlfText.find("\r\n", start);
    if (end == std::string::npos) end = crlfText.size();
    return LineRange{static_cast<int32_t>(start), static_cast<int32_t>(end)};
}

}  // namespace mendlet::ui
