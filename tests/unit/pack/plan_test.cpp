/*
 * Checks how a medium is planned and built from a new version and the old discs' copies. Each test
 * puts files under the fixture's root and then calls BuildMedium, or PlanMedium where the number
 * of threads matters. A refusal must name the offending file and leave nothing written. The thread
 * test plans one tree with a single thread and with four, and expects equal plans, equal progress
 * counts and the same first error.
 */
#include "pack/plan.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "pack/build.h"
#include "pack/medium.h"
#include "medium_fixture.h"

namespace mendlet::pack {
namespace {

TEST_F(Medium, RefusalsNameTheFileAndWriteNothing) {
    struct Case {
        const char* what;
        std::string rel;  // a file added to a valid new version
        std::string message;
    };
    const Case cases[] = {
        {"a name the updater refuses", "new/Bin/con.dll", "con.dll"},
        {"not in the folder the rule gives", "new/Bin/tq00.mrf", "must lie in Resources\\"},
        {"in a folder the updater never uses", "new/Extra/x.dll", "x.dll"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Without this the bad file of the case before would still lie there, and its refusal
        // could hide that the current one goes unnoticed.
        fs::remove_all(root / "new");
        Put("new/Bin/tamsel.exe", "ok");
        Put(c.rel, "x");
        std::vector<BuiltFile> built;
        std::string error;
        EXPECT_EQ(BuildMedium(Options(), {}, built, error), Outcome::Refused);
        EXPECT_NE(error.find(c.message), std::string::npos) << error;
        EXPECT_TRUE(NothingWritten());
    }
}

TEST_F(Medium, RefusesAFileOf4GiBWithoutReadingIt) {
    Put("new/Resources/tq99.mrf", "");
    // The shift needs a 64-bit operand: the result, 4294967296, is one more than the largest
    // 32-bit number, so the file sits exactly on the limit.
    fs::resize_file(root / "new/Resources/tq99.mrf", uint64_t{1} << 32);  // sparse
    std::vector<BuiltFile> built;
    std::string error;
    EXPECT_EQ(BuildMedium(Options(), {}, built, error), Outcome::Refused);
    EXPECT_NE(error.find("tq99.mrf is 4 GiB or larger"), std::string::npos) << error;
    EXPECT_TRUE(NothingWritten());
}

// Files are compared on several threads; the plan, the progress counts and the first failure
// must be the ones a single thread finds, in the files' order.
TEST_F(Medium, ComparingOnSeveralThreadsPlansAsOneThread) {
    for (int n = 0; n < 40; ++n) {
        const std::string name = std::string("f").append(std::to_string(10 + n)).append(".dll");
        // The old and new copies of a changed file are equally long, so only their bytes tell them
        // apart: for n = 2, f12.dll holds 4 + 1 + 2000 = 2005 bytes on both sides.
        const std::string body = std::to_string(n) + std::string(n * 1000, 'x');
        Put("new/Bin/" + name, std::string("new ").append(body));
        if (n % 4 == 1) continue;  // no old copy: carried whole
        Put("disc2/Bin/" + name, std::string(n % 4 == 0 ? "new " : "old ").append(body));
    }
    // Only the error text is handed back, so an empty string stands for success in the checks
    // below.
    const auto plan = [&](unsigned threads, std::vector<BasePlan>& result, std::vector<size_t>& counts) {
        std::string error;
        PlanEvents events;
        events.Comparing = [&](size_t done, size_t) { counts.push_back(done); };
        PlanMedium(Options().Inputs, result, error, events, threads);
        return error;
    };
    // One line for each file, in the plan's order, so that comparing two strings covers kinds,
    // names, PAD names and order at once.
    const auto summary = [](const std::vector<BasePlan>& p) {
        std::string text;
        for (const BasePlan& base : p) {
            for (const FileChange& change : base.Changes) text += KindText(change.Kind) + " " + change.Name + " " + change.PadName + "\n";
            for (const std::string& name : base.Unchanged) text += "= " + name + "\n";
        }
        return text;
    };
    std::vector<BasePlan> alone, shared;
    std::vector<size_t> aloneCounts, sharedCounts;
    ASSERT_EQ(plan(1, alone, aloneCounts), "");
    ASSERT_EQ(plan(4, shared, sharedCounts), "");
    EXPECT_EQ(summary(shared), summary(alone));
    EXPECT_NE(summary(alone).find("= f10.dll"), std::string::npos);
    EXPECT_NE(summary(alone).find("P f12.dll f12.pad"), std::string::npos);
    EXPECT_NE(summary(alone).find("A f11.dll f11.pad"), std::string::npos);
    EXPECT_EQ(sharedCounts, aloneCounts) << "each count told once, in order";

    // Two old copies the format cannot take: the first in the files' order is named.
    for (const char* name : {"f20.dll", "f42.dll"}) fs::resize_file(root / "disc2/Bin" / name, uint64_t{1} << 32);
    // f20.dll (n = 10) and f42.dll (n = 32) both have an old copy to enlarge. With four threads
    // f42.dll may be reached first, yet the error must name f20.dll.
    for (const unsigned threads : {1u, 4u}) {
        std::vector<BasePlan> p;
        std::vector<size_t> counts;
        const std::string error = plan(threads, p, counts);
        EXPECT_NE(error.find("f20.dll is 4 GiB or larger"), std::string::npos) << threads << " threads: " << error;
    }
}

TEST_F(Medium, RefusesAMissingDiscMarker) {
    Put("new/Bin/tamsel.exe", "x");
    fs::remove(root / "disc2/cd02.idx");
    std::vector<BuiltFile> built;
    std::string error;
    EXPECT_EQ(BuildMedium(Options(), {}, built, error), Outcome::Refused);
    EXPECT_NE(error.find("cd02.idx"), std::string::npos) << error;
    EXPECT_TRUE(NothingWritten());
}

}  // namespace
}  // namespace mendlet::pack
