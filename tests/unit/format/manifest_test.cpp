/*
 * Checks that a composed manifest parses back to the same three fields, a blank inside a version
 * included, and that its text keeps a fixed shape of eight CR LF lines with the new version last.
 */
#include "format/manifest.h"

#include <gtest/gtest.h>

namespace mendlet {
namespace {

TEST(Manifest, ComposedTextReadsBackAndKeepsItsFieldLines) {
    const UpdateManifest written{"1.01", "Deutsch", "1.1 Bonus"};
    const std::string text = ComposeManifest(written);
    const UpdateManifest read = ParseManifest(text);
    EXPECT_EQ(read.FromVersion, written.FromVersion);
    EXPECT_EQ(read.UpdateLanguage, written.UpdateLanguage);
    EXPECT_EQ(read.ToVersion, written.ToVersion);
    // Eight lines, each ended by CR LF, and no bare LF anywhere.
    size_t lines = 0;
    for (size_t i = 0; i < text.size(); ++i) {
        if (text[i] != '\n') continue;
        // A line feed at index 0 would make i - 1 wrap round, so stop here first.
        ASSERT_GT(i, 0u);
        EXPECT_EQ(text[i - 1], '\r');
        ++lines;
    }
    EXPECT_EQ(lines, 8u);
    EXPECT_TRUE(text.ends_with("\r\n1.1 Bonus\r\n"));
}

}  // namespace
}  // namespace mendlet
