/*
 * Lays out small disc and new-version trees with Put, runs BuildMedium over them and compares what
 * it wrote with content the tests know in advance. The first test reads the medium back by several
 * routes: the manifest through ParseManifest, the PAD files through Apply, the hash list through
 * ParseHashList, and at last the whole of it through CheckMedium, so the builder must agree with
 * the readers. The others look at the time stamp, at a failure midway, and at two bases in one
 * build. The trees under root must be in place before BuildMedium runs.
 */
#include "pack/build.h"

#include <gtest/gtest.h>

#include <chrono>
#include <ctime>
#include <string>
#include <vector>

#include "format/hash_list.h"
#include "format/hashes.h"
#include "pack/check.h"
#include "medium_fixture.h"

namespace mendlet::pack {
namespace {

TEST_F(Medium, EachKindRoundTrips) {
    // Seven bytes go in at offset 30000, so the new file has 50007 bytes and its last 20000 lie
    // seven bytes further on than in the old one.
    const std::string exeOld = Random(50000, 10), exeNew = exeOld.substr(0, 30000) + "patched" + exeOld.substr(30000);
    const std::string mrf = Random(40000, 11);
    Put("disc1/Bin/tamsel.exe", exeOld);
    Put("new/Bin/tamsel.exe", exeNew);                      // changed on its disc: P
    Put("disc1/Resources/tq00.mrf", mrf);
    Put("new/Resources/tq00.mrf", mrf);                     // unchanged: no PAD file
    Put("new/Resources/tq70.mrf", "added");                 // not on the discs: A
    Put("disc2/Resources/tq61.loc", "old text");            // gone from the new version: D
    Put("disc2/Bin/tqlaunch.dll", Random(1000, 12));        // its old copy is on the other disc: A
    Put("new/Bin/tqlaunch.dll", Random(1000, 13));
    Put("disc1/readme.txt", "read me, 1.0");
    Put("new/README.TXT", "read me, 1.02");                 // a name in capitals: P, case kept
    Put("disc2/Resources/tq22.mrf", Random(5000, 14));
    Put("new/Resources/tq22.mrf", "");                      // an empty new file: P
    Put("disc2/setup.exe", "not a game file");              // not where the updater looks: ignored

    std::vector<BuiltFile> built;
    std::string error;
    ASSERT_EQ(BuildMedium(Options(), {}, built, error), Outcome::Ok) << error;
    EXPECT_EQ(Get(root / "out" / "data" / "Update.txt"), "Update notice\r\n");
    const UpdateManifest manifest = ParseManifest(Get(root / "out" / "data.bin"));
    EXPECT_EQ(manifest.FromVersion, "FIRST");
    EXPECT_EQ(manifest.UpdateLanguage, "English");
    EXPECT_EQ(manifest.ToVersion, "1.02");

    // Random gives the same bytes for the same size and seed, so the old tq22.mrf is made again
    // here; its 5000 and 14 must match the Put above.
    const std::string olds[] = {exeOld, "read me, 1.0", Random(5000, 14)};
    // What one PAD file must hold. old is null where no old copy may be read, and otherwise points
    // into olds.
    struct Want {
        std::string name;
        uint8_t kind;
        std::string now;
        const std::string* old;
    };
    const Want wants[] = {
        {"tamsel.exe", 'P', exeNew, &olds[0]},
        {"tq70.mrf", 'A', "added", nullptr},
        {"tq61.loc", 'D', "", nullptr},
        {"tqlaunch.dll", 'A', Random(1000, 13), nullptr},
        {"README.TXT", 'P', "read me, 1.02", &olds[1]},
        {"tq22.mrf", 'P', "", &olds[2]},
    };
    const auto pads = Pads();
    // With the lookup by name below, the count rules out extra files: the unchanged tq00.mrf and
    // the ignored setup.exe must have none.
    EXPECT_EQ(pads.size(), std::size(wants));
    for (const Want& want : wants) {
        SCOPED_TRACE(want.name);
        ASSERT_TRUE(pads.count(want.name));
        const Applied a = Apply(pads.at(want.name), want.old);
        EXPECT_EQ(a.header.Kind, want.kind);
        if (want.kind == 'D') continue;
        EXPECT_EQ(a.outcome, PadOutcome::Done);
        EXPECT_EQ(a.bytes, want.now);
        EXPECT_EQ(a.header.TargetSize, want.now.size());
    }
    // The name takes 8 bytes and the rest of the header 10, so nothing follows byte 18 when the
    // new file is empty.
    EXPECT_EQ(pads.at("tq22.mrf").size(), 10u + 8);  // the header alone

    // The hash list: the manifest's fields and the control files as written, every PAD file
    // with what its header says, what each makes, the old copy each reads.
    HashList list;
    ASSERT_TRUE(ParseHashList(Get(root / "out" / "data" / "hashes.txt"), list));
    EXPECT_EQ(list.Version, kHashListVersion);
    EXPECT_EQ(list.FromVersion, "FIRST");
    EXPECT_EQ(list.UpdateLanguage, "English");
    EXPECT_EQ(list.ToVersion, "1.02");
    ASSERT_EQ(list.Controls.size(), 2u);
    EXPECT_EQ(list.Controls[0].Path, "data.bin");
    EXPECT_EQ(list.Controls[0].Hash, HashHex(Bytes(Get(root / "out" / "data.bin"))));
    EXPECT_EQ(list.Controls[1].Path, "data\\Update.txt");
    EXPECT_EQ(list.Controls[1].Hash, HashHex(Bytes("Update notice\r\n")));
    EXPECT_EQ(list.Pads.size(), std::size(wants));
    // Six PAD files less the one deletion make five files; the three of kind P each read an old
    // copy.
    EXPECT_EQ(list.Produced.size(), std::size(wants) - 1);
    EXPECT_EQ(list.Sources.size(), 3u);
    for (const auto& entry : fs::directory_iterator(root / "out" / "data" / "CD_1.0")) {
        const std::string bytes = Get(entry.path());
        const std::string path = "data\\CD_1.0\\" + entry.path().filename().string();
        // A PAD file's own name does not show its target's extension, so the entry is found by the
        // name stored at byte 6, in its exact case.
        const Want& want = *std::find_if(std::begin(wants), std::end(wants), [&](const Want& w) {
            return bytes.find(w.name) == 6;  // the header's Name
        });
        SCOPED_TRACE(path);
        const HashEntry* pad = HashIndex(list.Pads).Find(path);
        ASSERT_NE(pad, nullptr);
        EXPECT_EQ(pad->Hash, HashHex(Bytes(bytes)));
        MemoryStream stream(Bytes(bytes));
        PadHeader header;
        ASSERT_EQ(ReadPadHeaderFields(stream, header), PadRead::Ok);
        EXPECT_EQ(pad->Kind, want.kind);
        EXPECT_EQ(pad->TargetSize, want.now.size());
        EXPECT_EQ(pad->FileTime, header.FileTime);
        EXPECT_EQ(pad->TargetName, want.name);
        const HashEntry* made = HashIndex(list.Produced).Find(path);
        const HashEntry* read = HashIndex(list.Sources).Find(path);
        // Both lists are keyed by the PAD file's path, not by the game file's name. A deletion is
        // in neither, an A file in Produced alone, a P file in both.
        EXPECT_EQ(made != nullptr, want.kind != 'D');
        EXPECT_EQ(read != nullptr, want.kind == 'P');
        if (made) {
            EXPECT_EQ(made->Size, want.now.size());
            EXPECT_EQ(made->Hash, PieceHash(Bytes(want.now)));
        }
        if (read) {
            EXPECT_EQ(read->Size, want.old->size());
            EXPECT_EQ(read->Hash, FingerprintBytes(Bytes(*want.old)));
            EXPECT_EQ(read->WholeHash, PieceHash(Bytes(*want.old)));
        }
    }

    std::vector<std::string> lines, problems;
    EXPECT_EQ(CheckMedium(root / "out", Options().Inputs, lines, problems, error), Outcome::Ok)
        << (problems.empty() ? error : problems[0]);
}

TEST_F(Medium, FileTimeIsTheNewFilesLocalTimeInDosForm) {
    Put("new/Bin/tamsel.exe", "new");
    std::tm local{};
    // tm_mon counts from 0, so 10 is November; tm_isdst of -1 lets mktime work out daylight saving
    // time itself.
    local.tm_year = 2003 - 1900, local.tm_mon = 10, local.tm_mday = 28;
    local.tm_hour = 16, local.tm_min = 45, local.tm_sec = 20, local.tm_isdst = -1;
    const auto when = std::chrono::system_clock::from_time_t(std::mktime(&local));
    fs::last_write_time(root / "new/Bin/tamsel.exe", std::chrono::file_clock::from_sys(when));
    std::vector<BuiltFile> built;
    std::string error;
    ASSERT_EQ(BuildMedium(Options(), {}, built, error), Outcome::Ok) << error;
    MemoryStream stream(Bytes(Pads().at("tamsel.exe")));
    PadHeader header;
    ReadPadHeaderFields(stream, header);
    // The date is the high half: (2003 - 1980) << 9 | 11 << 5 | 28 = 0x2F7C. The time is the low
    // half: 16 << 11 | 45 << 5 | 20 / 2 = 0x85AA. Seconds are kept in twos, so an even number is
    // used and nothing is rounded.
    EXPECT_EQ(header.FileTime, 0x2F7C85AAu);  // 2003-11-28 16:45:20
}

TEST_F(Medium, AFailureHalfwayLeavesNoOutput) {
    Put("new/Bin/a.dll", "first");
    Put("new/Bin/b.dll", "second");
    std::vector<BuiltFile> built;
    std::string error;
    // The new files vanish once the first PAD file is written; the second one is missed.
    const auto progress = [this](size_t done, size_t, uint64_t, uint64_t, const std::string&) {
        // Both go, so whichever file comes second is missing; the error check below asks for
        // ".dll" alone for the same reason.
        if (done == 1) fs::remove(root / "new/Bin/a.dll"), fs::remove(root / "new/Bin/b.dll");
    };
    BuildEvents events;
    events.Progress = progress;
    BuildOptions options = Options();
    options.Threads = 1;  // b.dll is read only once a.dll is done
    EXPECT_EQ(BuildMedium(options, events, built, error), Outcome::Failed);
    EXPECT_NE(error.find(".dll"), std::string::npos) << error;
    // One PAD file was already written when the build failed, so this tests the removal and not
    // just a build that never began.
    EXPECT_TRUE(NothingWritten());
}

TEST_F(Medium, TwoBasesGetAFolderEach) {
    Put("disc101/1/cd01.idx", "");
    Put("disc101/2/cd02.idx", "");
    Put("disc1/Bin/tamsel.exe", "version 1.0");
    Put("disc101/1/Bin/tamsel.exe", "version 1.01");
    Put("new/Bin/tamsel.exe", "version 1.02");
    BuildOptions options = Options();
    // Options() already holds base 1.0, so the build now serves two bases from one new version.
    options.Inputs.Bases.push_back({"1.01", root / "disc101/1", root / "disc101/2"});
    std::vector<BuiltFile> built;
    std::string error;
    ASSERT_EQ(BuildMedium(options, {}, built, error), Outcome::Ok) << error;
    const std::string old10 = "version 1.0", old101 = "version 1.01";
    // The two PAD files share a name and differ by folder, so each is applied to the old copy of
    // its own base.
    EXPECT_EQ(Apply(Pads("1.0").at("tamsel.exe"), &old10).bytes, "version 1.02");
    EXPECT_EQ(Apply(Pads("1.01").at("tamsel.exe"), &old101).bytes, "version 1.02");
}

}  // namespace
}  // namespace mendlet::pack
