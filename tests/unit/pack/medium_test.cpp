#include "pack/medium.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "format/hash_list.h"
#include "medium_fixture.h"

namespace mendlet::pack {
namespace {

// Both sides indexed: comparing lists of a very large medium takes time in proportion to its
// entries. Quadratic look-ups would not end in any test's time here.
TEST(HashListDifferences, ComparesLargeListsEntryByEntry) {
    const std::string h(64, 'd');
    HashList needed;
    for (uint32_t i = 0; i < 50000; ++i) {
        // Built by appending: GCC 12's -Wrestrict misfires on "f" + text in an optimised build.
        std::string path = "data\\CD_1.0\\f", target = "f";
        path += std::to_string(i);
        path += ".pad";
        target += std::to_string(i);
        target += ".dll";
        needed.Pads.push_back({path, 0, h, 'P', i, 0x2F7C85AA, target});
        needed.Produced.push_back({path, i, h});
    }
    HashList listed = needed;
    std::reverse(listed.Pads.begin(), listed.Pads.end());  // the order does not matter
    EXPECT_TRUE(HashListDifferences(needed, listed).empty());
    listed.Pads[10].FileTime ^= 1;
    listed.Produced[20].Path = "DATA\\CD_1.0\\F20.PAD";  // nor the letters' case
    listed.Produced[30].Hash[0] = 'e';
    const std::vector<std::string> differences = HashListDifferences(needed, listed);
    ASSERT_EQ(differences.size(), 2u);
    EXPECT_NE(differences[0].find("\"pad\" entry for data\\CD_1.0\\f49989.pad says kind P, 49989 bytes"), std::string::npos)
        << differences[0];
    EXPECT_EQ(differences[1], "the hash list's \"new\" entry for data\\CD_1.0\\f30.pad does not match the files");
}

}  // namespace
}  // namespace mendlet::pack
