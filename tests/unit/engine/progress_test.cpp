/*
 * Checks what a progress report does to the run's state and to the progress window. DoneBytes
 * grows by the reported bytes, the bar is told only when its position moves, and the time texts
 * and a repaint follow only when more than 1000 ms have passed since LastRefreshTick. The first
 * test runs a table of single reports with scripted clock readings and compares the exact log of
 * screen calls. The second keeps one state across several reports, so the tick left by one refresh
 * decides when the next may come.
 */
#include "engine/progress.h"

#include <gtest/gtest.h>

#include <optional>

#include "support/test_run.h"

namespace mendlet {
namespace {

TEST(ReportProgress, BarElapsedAndEstimate) {
    struct Case {
        const char* what;
        uint32_t total, done, minutes, seconds, lastRefresh;
        uint32_t bytes;
        uint32_t now, afterRepaint;  // the two tick readings
        std::optional<uint32_t> bar;  // nothing: the position did not move, so the bar is not told
        const char* elapsed;    // nullptr: no refresh
        const char* remaining;
        uint32_t remainingMinutes, remainingSeconds;
    };
    // The estimates work out in whole numbers as elapsed seconds * (TotalBytes / 1000) /
    // (DoneBytes / 1000 + 1), less the elapsed seconds. First row: 1 * 12345 / 1001 = 12, less 1
    // is 11; its bar is 1000000 / 123457 = 8. The 100-minute row shows the + 1: 6000 * 12345 /
    // 12001 = 6171 leaves 171 s, or 02:51, where dividing by 12000 would give 02:52.
    const Case cases[] = {
        // TotalBytes 12345678: the bar divides by 123457, the estimate uses 12345.
        {"first refresh, 1001 ms after the start", 12345678, 0, 0, 0, 5000, 1000000, 6001, 6003,
         8, "Time elapsed: 00:01", "Time remaining: 00:11", 0, 11},
        {"00:59 becomes 01:00", 12345678, 5000000, 0, 59, 5000, 1000000, 6001, 6002,
         48, "Time elapsed: 01:00", "Time remaining: 01:03", 1, 3},
        {"a later refresh", 12345678, 11000000, 1, 58, 5000, 1000000, 7000, 7001,
         97, "Time elapsed: 01:59", "Time remaining: 00:03", 0, 3},
        {"exactly 1000 ms after a refresh only moves the bar", 12345678, 12000000, 1, 59, 5000, 345678, 6000, 0,
         99, nullptr, nullptr, 7, 7},
        {"the tick counter wrapped: 1040 ms", 12345678, 1000000, 0, 0, 0xFFFFFC00u, 1000000, 0x10, 0x20,
         16, "Time elapsed: 00:01", "Time remaining: 00:05", 0, 5},
        {"the tick counter wrapped: 512 ms", 12345678, 1000000, 0, 0, 0xFFFFFF00u, 1000000, 0x100, 0,
         16, nullptr, nullptr, 7, 7},
        {"09 becomes 10; estimate of more than 100 minutes", 12345678, 0, 0, 9, 1, 0, 2000, 2000,
         std::nullopt, "Time elapsed: 00:10", "Time remaining: 2057:20", 2057, 20},
        {"08 becomes 09", 12345678, 0, 0, 8, 1, 0, 2000, 2000,
         std::nullopt, "Time elapsed: 00:09", "Time remaining: 1851:36", 1851, 36},
        {"100 minutes show three digits", 12345678, 12000000, 99, 59, 1, 0, 2000, 2000,
         std::nullopt, "Time elapsed: 100:00", "Time remaining: 02:51", 2, 51},
        {"TotalBytes below 100: the bar shows DoneBytes", 50, 40, 0, 0, 1, 70, 2000, 2000,
         110, "Time elapsed: 00:01", "Time remaining: 00:00", 0, 0},
        {"a zero-byte report still refreshes", 12345678, 1000000, 0, 0, 1, 0, 1002, 1003,
         std::nullopt, "Time elapsed: 00:01", "Time remaining: 00:11", 0, 11},
        {"estimate below the elapsed time shows 00:00", 12345678, 12345000, 1, 59, 1, 678, 2000, 2000,
         std::nullopt, "Time elapsed: 02:00", "Time remaining: 00:00", 0, 0},
        {"the product needs 64 bits", 0xFFFFFFFFu, 0, 999, 59, 1, 0, 2000, 2000,
         std::nullopt, "Time elapsed: 1000:00", "Time remaining: 4294966000:00", 4294966000u, 0},
        {"bytes within the same position and interval change nothing on screen", 12345678, 1000000, 0, 0, 5000,
         1000, 5500, 0, std::nullopt, nullptr, nullptr, 7, 7},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        test::TestRun<> t;
        auto& [os, screens, state, run] = t;
        state.TotalBytes = c.total;
        state.DoneBytes = c.done;
        state.ElapsedMinutes = c.minutes;
        state.ElapsedSeconds = c.seconds;
        // No refreshing row expects 7 and 7, so finding them after the call shows that no estimate
        // was made.
        state.RemainingMinutes = 7;
        state.RemainingSeconds = 7;
        state.LastRefreshTick = c.lastRefresh;
        os.ticks = {c.now, c.afterRepaint};

        ReportProgress(run, c.bytes);

        EXPECT_EQ(state.DoneBytes, c.done + c.bytes);
        // Order counts: the bar first, then elapsed, remaining and the repaint. Comparing the
        // whole log also catches an extra call.
        std::vector<std::string> log;
        if (c.bar) log.push_back("bar:" + std::to_string(*c.bar));
        if (c.elapsed) {
            log.insert(log.end(), {std::string("elapsed:") + c.elapsed, std::string("remaining:") + c.remaining,
                                   "repaint"});
            EXPECT_EQ(state.LastRefreshTick, c.afterRepaint) << "a second reading, after the repaint";
        } else {
            EXPECT_EQ(state.LastRefreshTick, c.lastRefresh);
            EXPECT_EQ(state.ElapsedMinutes, c.minutes);
            EXPECT_EQ(state.ElapsedSeconds, c.seconds);
        }
        EXPECT_EQ(screens.progress.log, log);
        EXPECT_EQ(state.RemainingMinutes, c.remainingMinutes);
        EXPECT_EQ(state.RemainingSeconds, c.remainingSeconds);
    }
}

TEST(ReportProgress, RefreshesAtMostOncePerInterval) {
    test::TestRun<> t;
    auto& [os, screens, state, run] = t;
    state.TotalBytes = 100000;
    state.LastRefreshTick = 10000;
    // Reports at these times; each refresh reads the clock again after its repaint.
    os.ticks = {10500, 11001, 11050, 11900, 12050, 12051, 12060};
    // Five reports use seven readings: 10500 is too soon; 11001 refreshes and takes 11050 as the
    // new start; 11900 and 12050 come 850 and 1000 ms later, still too soon; 12051 refreshes and
    // takes 12060.
    for (int i = 0; i < 5; ++i) ReportProgress(run, 1000);
    EXPECT_EQ(state.DoneBytes, 5000u);
    EXPECT_EQ(screens.progress.repaints, 2);  // at 11001 and at 12051 (1001 ms after 11050)
    // Elapsed time counts refreshes, one second each; in the table above a gap of 1999 ms also
    // adds just one.
    EXPECT_EQ(screens.progress.elapsed, "Time elapsed: 00:02");
    EXPECT_EQ(state.LastRefreshTick, 12060u);
}

}  // namespace
}  // namespace mendlet
