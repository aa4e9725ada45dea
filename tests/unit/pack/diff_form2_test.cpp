#include "pack/diff_form2.h"

#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <vector>

#include "medium_fixture.h"

namespace mendlet::pack {
namespace {

// Code that moved: every address in it changed by the same amount, which the second form
// stores as runs of changed bytes added back with their carries (or borrows, or a wrap past
// 2^32), the runs going on over the ends of its ranges.
TEST(Form2Diff, MovedAddressesRebuildTheNewFile) {
    const std::string code = Random(200000, 21);
    struct Case {
        const char* what;
        int64_t shift;
        uint32_t firstAddress;
    };
    const Case cases[] = {
        {"forwards, with carries", 0x1F3, 0x00012345},
        {"backwards, with borrows", -0x1F3, 0x00012345},
        {"past 2^32 and back to 0", 0x10001, 0xFFFF0000},
        {"by whole bytes only", 0x100, 0x00400000},
    };
    for (const Case& c : cases) {
        std::string old = code, now = Random(37, 22) + code;  // the moved code
        for (size_t at = 5; at + 4 <= code.size(); at += 11 + at % 7) {
            const uint32_t address = c.firstAddress + static_cast<uint32_t>(at * 3);
            const auto moved = static_cast<uint32_t>(address + static_cast<uint64_t>(c.shift));
            for (int i = 0; i < 4; ++i) {
                old[at + i] = static_cast<char>(address >> (8 * i));
                now[37 + at + i] = static_cast<char>(moved >> (8 * i));
            }
        }
        const SuffixIndex index(std::span<const uint8_t>(reinterpret_cast<const uint8_t*>(old.data()), old.size()));
        // One window, and four scanned at once whose records must join where they meet.
        for (const uint64_t window : {kForm2WindowBytes, uint64_t{30000}}) {
            SCOPED_TRACE(std::string(c.what) + (window == kForm2WindowBytes ? ", one window" : ", four windows"));
            std::string pad;
            AppendPadHeader(pad, PadHeader{'P', static_cast<uint32_t>(now.size()), "x", 0});
            const std::string header = pad;
            DiffStats stats;
            const std::span<const uint8_t> bytes(reinterpret_cast<const uint8_t*>(now.data()), now.size());
            ASSERT_TRUE(AppendForm2Diff(index, bytes, pad, stats, {}, 0, window));
            // The windows, not the threads, decide the body: scanned in turn, or two threads
            // taking turns, they give the same bytes.
            for (const unsigned threads : {1u, 2u}) {
                std::string again = header;
                DiffStats ignored;
                ASSERT_TRUE(AppendForm2Diff(index, bytes, again, ignored, {}, threads, window));
                EXPECT_TRUE(again == pad) << threads << " thread(s) built another body";
            }
            EXPECT_EQ(stats.BytesFromSource + stats.BytesCarried, now.size());
            const Applied a = Apply(pad, &old);
            EXPECT_EQ(a.outcome, PadOutcome::Done);
            EXPECT_TRUE(a.bytes == now);
            EXPECT_LT(pad.size(), now.size() / 10) << "the changed addresses pack small";
        }
    }
}

// Threads whose windows are done help the slowest one, each from the middle of what a scan has
// left; a scan goes on with its helper's records where it comes to stand as the helper stood.
// However the threads meet, the body must be the one a single thread makes.
TEST(Form2Diff, HelpingThreadsLeaveTheBodyAsOneThreadMakesIt) {
    const std::string old = Random(600000, 31);
    // Three windows of old bytes with a changed byte now and then, which the scan crosses in
    // long strides; then one of short matches in noise, where it searches at every byte.
    std::string now = old.substr(0, 450000);
    for (size_t at = 1000; at < now.size(); at += 997) now[at] = static_cast<char>(now[at] ^ 0x5A);
    for (uint32_t piece = 0; now.size() < 600000; ++piece)
        now += old.substr(piece * 4099 % 590000, 7) + Random(5, piece) + old.substr(piece * 7919 % 590000, 40);
    now.resize(600000);
    const SuffixIndex index(std::span<const uint8_t>(reinterpret_cast<const uint8_t*>(old.data()), old.size()));
    const std::span<const uint8_t> bytes(reinterpret_cast<const uint8_t*>(now.data()), now.size());
    constexpr uint64_t kWindow = 150000;
    std::string alone;
    DiffStats stats;
    ASSERT_TRUE(AppendForm2Diff(index, bytes, alone, stats, {}, 1, kWindow));
    for (const unsigned threads : {2u, 4u}) {
        for (int run = 0; run < 5; ++run) {
            std::string body;
            ASSERT_TRUE(AppendForm2Diff(index, bytes, body, stats, {}, threads, kWindow));
            EXPECT_TRUE(body == alone) << threads << " threads, run " << run << ": another body";
        }
    }
    std::string pad;
    AppendPadHeader(pad, PadHeader{'P', static_cast<uint32_t>(now.size()), "x", 0});
    pad += alone;
    const Applied a = Apply(pad, &old);
    EXPECT_EQ(a.outcome, PadOutcome::Done);
    EXPECT_TRUE(a.bytes == now);
}

}  // namespace
}  // namespace mendlet::pack
