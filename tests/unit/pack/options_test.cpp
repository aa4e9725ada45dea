/*
 * Builds twice into the same output folder: refused while it holds a file, which must survive
 * untouched, then accepted once that file is removed and the folder is left empty.
 */
#include "pack/options.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "pack/build.h"
#include "medium_fixture.h"

namespace mendlet::pack {
namespace {

TEST_F(Medium, OutputMustBeNewOrEmpty) {
    Put("new/Bin/a.dll", "x");
    Put("out/something", "");
    std::vector<BuiltFile> built;
    std::string error;
    EXPECT_EQ(BuildMedium(Options(), {}, built, error), Outcome::Refused);
    EXPECT_EQ(Get(root / "out/something"), "");
    fs::remove(root / "out/something");  // an empty folder will do
    EXPECT_EQ(BuildMedium(Options(), {}, built, error), Outcome::Ok) << error;
}

}  // namespace
}  // namespace mendlet::pack
