/*
 * Takes one built medium through key making, signing and checking, in steps that depend on each
 * other: the medium must exist before it is signed, and the signature holds for data/hashes.txt as
 * it stands at that moment. Each failing check expects the one problem that fits its state: no
 * signature, another key, or a changed list.
 */
#include "pack/sign.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "pack/build.h"
#include "pack/check.h"
#include "pack/whole_files.h"
#include "medium_fixture.h"

namespace mendlet::pack {
namespace {

TEST_F(Medium, KeygenSignAndCheckTheSignature) {
    Put("new/Bin/tamsel.exe", "version 1.02");
    std::vector<BuiltFile> built;
    std::string error;
    ASSERT_EQ(BuildMedium(Options(), {}, built, error), Outcome::Ok) << error;
    ASSERT_EQ(WriteKeyPair(root / "p.pub", root / "s.key", error), Outcome::Ok) << error;
    // p.pub exists by now and other.key does not: one existing file of the pair is enough to
    // refuse.
    EXPECT_EQ(WriteKeyPair(root / "p.pub", root / "other.key", error), Outcome::Refused);  // never overwritten
    ASSERT_EQ(WriteKeyPair(root / "q.pub", root / "t.key", error), Outcome::Ok) << error;

    std::vector<std::string> lines, problems;
    EXPECT_EQ(CheckMediumSignature(root / "out", root / "p.pub", lines, problems, error), Outcome::Mismatch);
    EXPECT_EQ(problems, std::vector<std::string>{"not signed: no " + Shown(root / "out/data/hashes.txt.minisig")});

    const auto key = ReadSecretKey(root / "s.key", error);
    ASSERT_TRUE(key) << error;
    ASSERT_EQ(SignMedium(root / "out", *key, error), Outcome::Ok) << error;
    problems.clear();
    EXPECT_EQ(CheckMediumSignature(root / "out", root / "p.pub", lines, problems, error), Outcome::Ok);
    // The successful check before this one must have added no problem, since the list is compared
    // whole below.
    EXPECT_EQ(CheckMediumSignature(root / "out", root / "q.pub", lines, problems, error), Outcome::Mismatch);
    EXPECT_EQ(problems, std::vector<std::string>{"signed with another key"});

    problems.clear();
    Put("out/data/hashes.txt", Get(root / "out/data/hashes.txt") + "\r\n");
    EXPECT_EQ(CheckMediumSignature(root / "out", root / "p.pub", lines, problems, error), Outcome::Mismatch);
    EXPECT_EQ(problems, std::vector<std::string>{"the hash list changed after it was signed"});
}

}  // namespace
}  // namespace mendlet::pack
