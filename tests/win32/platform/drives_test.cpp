/*
 * Checks the drive queries of Win32SystemServices against the real machine: first the list of
 * roots and its buffer rule, then drive types and free space. The tests share no state. They
 * expect a fixed drive C: and at least one unused drive letter.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "platform/system_services_win.h"

namespace mendlet {
namespace {

TEST(Win32Drives, ListsRootsAndNeverWritesPastAShortBuffer) {
    Win32SystemServices os;
    char full[1024];
    uint32_t n = os.LogicalDriveStrings(sizeof full, full);
    ASSERT_GT(n, 0u);
    ASSERT_LT(n, sizeof full);
    // Each root takes four bytes, three characters and a zero, so drives C: and D: give 8.
    EXPECT_EQ(n % 4, 0u);
    EXPECT_EQ(full[n], '\0');
    bool sawC = false;
    for (uint32_t i = 0; i < n; i += 4) {
        std::string root(full + i);
        EXPECT_EQ(root.size(), 3u);
        EXPECT_EQ(root.substr(1), ":\\");
        sawC = sawC || root == "C:\\";
    }
    EXPECT_TRUE(sawC);

    char small[16];
    std::memset(small, '#', sizeof small);
    // A buffer too short gets the size needed, which counts the list's final zero.
    EXPECT_EQ(os.LogicalDriveStrings(3, small), n + 1);
    for (size_t i = 3; i < sizeof small; ++i) EXPECT_EQ(small[i], '#') << i;
}

TEST(Win32Drives, TypesAndFreeSpace) {
    Win32SystemServices os;
    EXPECT_EQ(os.DriveTypeOf("C:\\"), DriveType::Fixed);
    DWORD present = GetLogicalDrives();
    int absent = 0;
    // Drive numbers start at 1 for A, so a free Z (bit 25) gives 26.
    for (int i = 25; i >= 0 && absent == 0; --i)
        if ((present & (1u << i)) == 0) absent = i + 1;
    ASSERT_NE(absent, 0);
    const char absentRoot[] = {static_cast<char>('A' + absent - 1), ':', '\\', '\0'};
    EXPECT_EQ(os.DriveTypeOf(absentRoot), DriveType::NoRootDir);

    EXPECT_GT(os.FreeDiskBytes(3), 0);
    // 'c' - 64 is 35, so a lower-case letter falls outside 1 to 26.
    for (int number : {0, -1, 27, 'c' - 64, absent}) EXPECT_EQ(os.FreeDiskBytes(number), -1) << number;
}

}  // namespace
}  // namespace mendlet
