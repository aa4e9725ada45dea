/*
 * Round-trip checks for the pad commands built from an old copy and a new file. Diff builds a pad
 * in memory, Apply replays it over the same old copy, and the result must equal the new file byte
 * for byte. A size limit on each pad also catches a diff that rebuilds correctly but carries bytes
 * it could have copied.
 */
#include "pack/diff_form1.h"

#include <gtest/gtest.h>

#include <span>
#include <string>
#include <vector>

#include "medium_fixture.h"

namespace mendlet::pack {
namespace {

// The header has to go in before the commands, as Apply reads the pad from its start; it records
// the new file's size.
std::string Diff(const std::string& old, const std::string& now) {
    std::string pad;
    AppendPadHeader(pad, PadHeader{'P', static_cast<uint32_t>(now.size()), "x", 0});
    const SuffixIndex index(Bytes(old).size() ? std::span<const uint8_t>(reinterpret_cast<const uint8_t*>(old.data()), old.size())
                                              : std::span<const uint8_t>());
    AppendDiffCommands(index, std::span<const uint8_t>(reinterpret_cast<const uint8_t*>(now.data()), now.size()), pad);
    return pad;
}

TEST(Form1Diff, RebuildsTheNewFileAndFindsWhatItShares) {
    const std::string base = Random(300000, 1);
    std::string edited = base;
    // Changes 73 bytes (1000, 5099, ... 296128), leaving 74 untouched stretches: 74 * 9 for the
    // R's plus 73 * 6 for one-byte W's is 1104, within the limit of 1119.
    for (size_t i = 1000; i < edited.size(); i += 4099) edited[i] ^= 0x5A;  // scattered byte changes
    struct Case {
        const char* what;
        std::string old, now;
        size_t maxPad;  // beyond the 11-byte header
    };
    const Case cases[] = {
        {"identical: one R", base, base, 9},
        {"a moved block: two R", base, base.substr(150000) + base.substr(0, 150000), 18},
        {"scattered byte changes: an R per stretch and the changed bytes", base, edited, 74 * (9 + 6) + 9},
        {"new bytes inside: carried whole", base, base.substr(0, 100000) + Random(5000, 2) + base.substr(100000),
         2 * 9 + 5 + 5000},
        {"nothing in common: one W", base, Random(20000, 3), 5 + 20000},
        {"empty old copy", "", Random(100, 4), 5 + 100},
        {"empty new file", base, "", 0},
        {"a run three times the old copy's", std::string(1000, 'a'), std::string(3000, 'a'), 4 * 9},
    };
    for (const Case& c : cases) {
        const std::string pad = Diff(c.old, c.now);
        const Applied a = Apply(pad, &c.old);
        EXPECT_EQ(a.outcome, PadOutcome::Done) << c.what;
        // Compared inside EXPECT_TRUE so that a failure doesn't print both files.
        EXPECT_TRUE(a.bytes == c.now) << c.what;
        EXPECT_LE(pad.size() - 11, c.maxPad) << c.what;
    }
}

TEST(Form1Diff, FilesLargerThanOneParseWindow) {
    // The parse runs over windows of 1 MiB; commands cut at a window's end must join up.
    const std::string old = Random(1200000, 5);
    std::string now = old.substr(600000) + old.substr(0, 600000);
    // The ten bytes straddle the window's end at 1048576, six before it and four after.
    now.insert(1048570, "0123456789");
    const std::string pad = Diff(old, now);
    const Applied a = Apply(pad, &old);
    EXPECT_EQ(a.outcome, PadOutcome::Done);
    EXPECT_TRUE(a.bytes == now);
    EXPECT_LE(pad.size(), 11u + 4 * 9 + 5 + 10);
}

}  // namespace
}  // namespace mendlet::pack
