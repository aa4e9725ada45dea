#include "engine/progress.h"

#include <cinttypes>
#include <cstdio>
#include <limits>
#include <string>

namespace mendlet {
namespace {

// At least two digits: "09", "10", "100".
std::string TwoDigits(uint32_t value) {
    char text[16];
    std::snprintf(text, sizeof text, "%s%" PRIu32, value < 10 ? "0" : "", value);
    return text;
}

std::string Clock(const char* label, uint32_t minutes, uint32_t seconds) {
    return label + TwoDigits(minutes) + ":" + TwoDigits(seconds);
}

}  // namespace

void ReportProgress(RunContext& run, uint32_t bytes) {
    UpdateState& s = run.state;
    ProgressScreen& screen = run.screens.Progress();

    // The bar already shows the position of the bytes done before; it is told only of a new one,
    // which on an update of many small commands spares a message for nearly every chunk.
    const uint32_t unit = s.TotalBytes / 100 + 1;
    const uint32_t before = s.DoneBytes / unit;
    s.DoneBytes += bytes;
    const uint32_t position = s.DoneBytes / unit;
    if (position != before) screen.SetProgress(position);

    // Unsigned difference: a wrap of the tick counter between refreshes does no harm.
    uint32_t now = run.os.TickCount();
    if (now - s.LastRefreshTick <= s.RefreshInterval) return;

    // The elapsed time is counted in refreshes, one second each, not read from the clock.
    if (++s.ElapsedSeconds > 59) {
        s.ElapsedSeconds = 0;
        ++s.ElapsedMinutes;
    }
    screen.SetElapsedLabel(Clock("Time elapsed: ", s.ElapsedMinutes, s.ElapsedSeconds));

    uint64_t elapsed = uint64_t{60} * s.ElapsedMinutes + s.ElapsedSeconds;
    uint64_t estimate = uint64_t{s.TotalBytes / 1000} * elapsed / (s.DoneBytes / 1000 + 1);
    // Near the end the estimate falls below the time already counted: show 00:00 then.
    uint64_t remaining = estimate > elapsed ? estimate - elapsed : 0;
    uint64_t minutes = remaining / 60;
    s.RemainingMinutes = minutes > std::numeric_limits<uint32_t>::max() ? std::numeric_limits<uint32_t>::max()
                                                                         : static_cast<uint32_t>(minutes);
    s.RemainingSeconds = static_cast<uint32_t>(remaining % 60);
    screen.SetRemainingLabel(Clock("Time remaining: ", s.RemainingMinutes, s.RemainingSeconds));

    screen.RepaintAll();
    s.LastRefreshTick = run.os.TickCount();
}

}  // namespace mendlet
