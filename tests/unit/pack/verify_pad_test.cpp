#include "pack/verify_pad.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "pack/diff_form2.h"
#include "medium_fixture.h"

namespace mendlet::pack {
namespace {

// The engine's result is compared as it is written, block after block: a difference anywhere,
// and a new file of another length, must be found.
TEST(Verify, FindsADifferenceAnywhereInALargeFile) {
    const std::string old = Random(700000, 8);
    const std::string now = old.substr(1000) + Random(3000, 9) + old.substr(0, 1000);
    FileChange change{kKindPatch, "tamsel.exe", {}, {}, now.size(), 0x30000000, "tamsel.pad"};
    std::string pad;
    AppendPadHeader(pad, PadHeader{kKindPatch, static_cast<uint32_t>(now.size()), change.Name, change.FileTime});
    const std::vector<uint8_t> oldBytes = Bytes(old), nowBytes = Bytes(now);
    AppendForm2Diff(SuffixIndex(oldBytes), nowBytes, pad);
    struct Case {
        const char* what;
        size_t flip;  // of the expected bytes; npos: none
    };
    const Case cases[] = {{"the same bytes", std::string::npos},
                          {"the first byte", 0},
                          {"a byte in the second output block", 300000},
                          {"the last byte", now.size() - 1}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::vector<uint8_t> expected = Bytes(now), source = Bytes(old);
        if (c.flip != std::string::npos) expected[c.flip] ^= 0x20;
        const std::string problem = Verify(Bytes(pad), change, source, expected);
        EXPECT_EQ(problem, c.flip == std::string::npos ? "" : "the engine's result differs from the new file");
    }
    std::vector<uint8_t> source = Bytes(old), longer = Bytes(now + "x");
    change.NewSize = longer.size();
    EXPECT_NE(Verify(Bytes(pad), change, source, longer), "");
}

}  // namespace
}  // namespace mendlet::pack
