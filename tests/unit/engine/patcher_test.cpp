/*
 * Applies single patch records through ApplyPatchRecord on a fake system and checks the return
 * value, the message boxes, the progress log and the files left behind. Each situation gets a new
 * World, which sets up drives, folders and InstallDir before it builds the drive table and holds
 * the game folders. A test then writes a PAD file with PadWriter, adds source and game file as
 * needed, and installs a fault hook last, so that its own preparation does not trip it. The hook
 * can fail an operation or change the folder at the moment an operation is attempted.
 */
#include "engine/patcher.h"

#include <gtest/gtest.h>
#include <sys/time.h>

#include <algorithm>
#include <functional>
#include <optional>

#include "engine/in_use.h"
#include "install/installation_record.h"
#include "media/disc_drives.h"
#include "support/fake_system.h"
#include "support/pad_writer.h"
#include "support/test_run.h"

namespace mendlet {
namespace {

using test::Fault;
using test::Op;
using test::PadWriter;
using test::Pattern;

const std::string kNoChanges = "\nProgram will be terminated without any changes done!";
const std::string kGameDir = "C:\\Games\\TQ";
const std::string kPadPath = "data\\CD_1.0\\tamsel.pad";
const std::string kSourcePath = "E:\\Bin\\tamsel.exe";
const std::string kTargetPath = "C:\\Games\\TQ\\Bin\\tamsel.exe";
// 20 bytes, offsets 0 to 19, with each digit at its own offset and 'A' at 10, so the result of a
// Read can be told by eye: Read(10, 4) gives "ABCD" and Read(19, 1) the last byte, "J".
const std::string kSource = "0123456789ABCDEFGHIJ";
const std::string kOld = "old game file";
// DOS times count seconds in steps of two, so the seconds here are even and the time can be
// compared exactly after it has been stored on a file.
const uint32_t kNewTime = DosDateTime(2003, 5, 17, 14, 30, 20);
constexpr int64_t kOldUnixTime = 1000000000;  // 2001-09-09 01:46:40

// Records every open with its share mode.
class EngineSystem : public test::FakeSystem {
public:
    std::vector<std::pair<std::string, ShareMode>> opens;
    // The open is noted before it is passed on, so a failed open counts too. The PAD file check in
    // KindsAndSituations relies on this: a missing PAD file still has to show one attempt.
    std::unique_ptr<FileStream> OpenRead(const std::string& path, ShareMode share) override {
        opens.emplace_back(path, share);
        return FakeSystem::OpenRead(path, share);
    }
    // Counts opens where both path and share mode match. Paths are compared exactly, case
    // included, so a test must ask with the same spelling the engine used.
    int Opens(const std::string& path, ShareMode share) const {
        int n = 0;
        for (const auto& o : opens) n += o.first == path && o.second == share;
        return n;
    }
};

// A game folder on C:, disc 1 in the CD-ROM drive E:, the drive table built.
struct World : test::TestRun<EngineSystem> {

    // The order matters: drives, disc file and folders have to exist and InstallDir has to be set
    // before the last two calls look at them. Those use EXPECT because ASSERT returns from the
    // function, which a constructor does not allow.
    World() {
        run.SetPhase(Phase::Applying);
        os.AddDrive('C', DriveType::Fixed);
        os.AddDrive('E', DriveType::CdRom);
        os.PutFile("E:\\cd01.idx", "");
        os.MakeDirs(kGameDir + "\\Bin");
        os.MakeDirs(kGameDir + "\\Resources");
        state.InstallDir = kGameDir;
        EXPECT_TRUE(FindDiscDrives(run));
        EXPECT_TRUE(HoldGameFolders(run));
    }
    // Gives the old game file a fixed time well before kNewTime, so a check can tell an untouched
    // file from a newly produced one. utimes takes access and modification time, and works on the
    // host file behind the fake path.
    void PutOld(const std::string& path) {
        os.PutFile(path, kOld);
        struct timeval tv[2] = {{kOldUnixTime, 0}, {kOldUnixTime, 0}};
        ::utimes(os.HostPath(path).c_str(), tv);
    }
    // PadPath is the same whatever the name, so a test for another game file still puts its PAD
    // file at kPadPath. Fields not set here keep their defaults.
    PatchRecord Record(uint8_t kind, const std::string& name = "tamsel.exe") const {
        PatchRecord r;
        r.PadPath = kPadPath;
        r.TargetName = name;
        r.Kind = kind;
        r.FileTime = kNewTime;
        return r;
    }
    // Returns the texts in the order shown. Tests compare the whole list, so an unexpected extra
    // box fails them as surely as a wrong text.
    std::vector<std::string> Messages() const {
        std::vector<std::string> texts;
        for (const auto& m : screens.messages) texts.push_back(m.text);
        return texts;
    }
};

TEST(ApplyPatchRecord, KindsAndSituations) {
    enum Target { Absent, Present, ReadOnly };
    struct Case {
        const char* what;
        uint8_t kind;
        std::optional<std::string> pad;  // nothing: no PAD file
        bool source;                     // the old copy on the disc
        Target target;
        // Runs after the files and attributes are in place, just before the record is applied.
        // Empty when the case needs nothing more.
        std::function<void(World&)> setUp;
        int result;
        std::string message;                // "" for none
        std::optional<std::string> after;   // the game file afterwards; nothing: absent
    };
    // 'R' 10,4 + 'W' "-new-" + 'R' 0,3 + 'W' "" + 'R' 19,1 + 'R' 5,0 + 'W' "xyz"
    const std::string kNew = "ABCD-new-012Jxyz";
    // The commands append 4 + 5 + 3 + 0 + 1 + 0 + 3 = 16 bytes, which is the default size in the
    // header. The empty Write and Read in the middle check that a count of 0 does not end or upset
    // the sequence.
    auto patch = [&](uint32_t size = 16) {
        return PadWriter().Header('P', size, "tamsel.exe", kNewTime)
            .Read(10, 4).Write("-new-").Read(0, 3).Write("").Read(19, 1).Read(5, 0).Write("xyz").bytes();
    };
    // 5 + 3 = 8 bytes from two Write commands and none from the source, so it works with no disc
    // copy at all.
    const std::string all = PadWriter().Header('A', 8, "tamsel.exe", kNewTime).Write("brand").Write("new");
    const std::string readError = "Error reading file: " + kPadPath + kNoChanges;
    const std::string sourceError = "Error reading file: " + kSourcePath + kNoChanges;
    const std::string writeError = "Error writing file: " + kTargetPath + kNoChanges;
    const std::string noCommand = "No command found in PAD file.\nProgram will be terminated, files may have been damaged!";
    // Fails every call of the operation whose subject contains the given text, not just the first.
    // "tamsel.exe" with Read hits the source but not tamsel.pad, while plain "tamsel" also covers
    // longer names made from the target's. Both values are captured by copy because the hook
    // outlives this call.
    auto failOn = [](Op op, std::string subject) {
        return [op, subject](World& w) {
            w.os.fault = [op, subject](Op o, const std::string& s) {
                return o == op && s.find(subject) != std::string::npos ? Fault::Fail : Fault::None;
            };
        };
    };
    // Uses the fault hook as a timer: when the operation is attempted, Bin becomes a link, and
    // Fault::None then lets the operation go on. Any refusal must therefore come from the engine's
    // own handling of the folder, not from an injected failure.
    auto binTurnsIntoALinkAt = [](Op op) {
        return [op](World& w) {
            w.os.fault = [&w, op](Op o, const std::string&) {
                if (o == op) w.os.MakeReparsePoint(kGameDir + "\\Bin");
                return Fault::None;
            };
        };
    };
    const std::string binLinked = LinkedFolderMessage(kGameDir + "\\Bin");
    // More damaged PAD files, each over an existing game file, in tests/fixtures/damaged_pads.
    const Case cases[] = {
        {"P over an existing file", 'P', patch(), true, Present, {}, 1, "", kNew},
        {"P, no game file yet", 'P', patch(), true, Absent, {}, 1, "", kNew},
        {"P over a read-only file", 'P', patch(), true, ReadOnly, {}, 1, "", kNew},
        {"P without its source on the disc", 'P', patch(), false, ReadOnly, {}, 0,
         "Error opening file: " + kSourcePath + kNoChanges, kOld},
        {"P without its PAD file", 'P', std::nullopt, true, ReadOnly, {}, 0,
         "Error opening file: " + kPadPath + kNoChanges, kOld},
        {"A needs no source", 'A', all, false, Present, {}, 1, "", "brandnew"},
        {"A over a read-only file, source present but unused", 'A', all, true, ReadOnly, {}, 1, "", "brandnew"},
        {"A with an R command, even one of 0 bytes", 'A',
         PadWriter().Header('A', 3, "tamsel.exe", kNewTime).Write("abc").Read(0, 0), true, Present,
         {}, 0, readError, kOld},
        {"P header only, TargetSize 0", 'P', PadWriter().Header('P', 0, "tamsel.exe", kNewTime), true, Present,
         {}, 1, "", ""},
        {"A header only, TargetSize 0", 'A', PadWriter().Header('A', 0, "tamsel.exe", kNewTime), false, Absent,
         {}, 1, "", ""},
        {"W 0 and R 0 past the end append nothing", 'P',
         PadWriter().Header('P', 2, "tamsel.exe", kNewTime).Write("").Read(500, 0).Read(18, 2), true, Present,
         {}, 1, "", "IJ"},
        {"bad command byte first", 'P', PadWriter().Header('P', 0, "tamsel.exe", kNewTime).Byte('X'), true, Absent,
         {}, 0, noCommand, std::nullopt},
        {"TargetSize mismatch on a new file", 'A', PadWriter().Header('A', 1, "tamsel.exe", kNewTime), false, Absent,
         {}, 0, readError, std::nullopt},
        {"reading the source fails", 'P', patch(), true, Present, failOn(Op::Read, "tamsel.exe"), 0, sourceError, kOld},
        {"reading the PAD file fails", 'P', patch(), true, Present, failOn(Op::Read, "tamsel.pad"), 0, readError, kOld},
        {"the first write fails", 'P', patch(), true, Present, [](World& w) { w.os.FailNth(Op::Write, 1); }, 0,
         writeError, kOld},
        {"a write falls short", 'P', patch(), true, ReadOnly,
         [](World& w) { w.os.FailNth(Op::Write, 1, Fault::Short); }, 0, writeError, kOld},
        {"the new file cannot be created", 'P', patch(), true, Present, failOn(Op::Create, "tamsel"), 0,
         "Error creating file: " + kTargetPath + kNoChanges, kOld},
        {"the new file cannot take the old one's place", 'P', patch(), true, Present, failOn(Op::Replace, "tamsel"),
         0, writeError, kOld},
        {"a read-only leftover of an interrupted run", 'P', patch(), true, Present,
         [](World& w) {
             // At 34 bytes this is longer than the 16 of the new file, so writing over it without
             // truncating would leave a stale tail. Being read-only, it also resists a plain
             // overwrite or delete. The folder check below requires it to be gone.
             w.os.PutFile(kTargetPath + ".mendlet-new", "stale and longer than the new file");
             w.os.SetAttr(kTargetPath + ".mendlet-new", kAttrReadOnly);
         },
         1, "", kNew},
        {"attributes cannot be reset", 'P', patch(), true, ReadOnly, failOn(Op::SetAttributes, "tamsel"), 0,
         "Error changing attribute on file: " + kTargetPath + kNoChanges, kOld},
        {"D removes the game file", 'D', PadWriter().Header('D', 0, "tamsel.exe", kNewTime).Byte('X'), false, Present,
         {}, 1, "", std::nullopt},
        {"D of a read-only game file", 'D', PadWriter().Header('D', 0, "tamsel.exe", kNewTime), true, ReadOnly,
         {}, 1, "", std::nullopt},
        {"D of an absent game file", 'D', PadWriter().Header('D', 0, "tamsel.exe", kNewTime), false, Absent,
         {}, 1, "", std::nullopt},
        {"D without its PAD file", 'D', std::nullopt, false, Present, {}, 0,
         "Error opening file: " + kPadPath + kNoChanges, kOld},
        {"D that cannot delete", 'D', PadWriter().Header('D', 0, "tamsel.exe", kNewTime), false, Present,
         failOn(Op::Remove, "tamsel"), 0,
         "Error deleting file: " + kTargetPath + "\nProgram will be terminated, file may have been damaged!", kOld},
        // Another user makes the held folder a link in place (a mount point needs no rename)
        // just before the change: it is refused, and nothing goes through the link.
        {"Bin made a link before the new file takes its place", 'P', patch(), true, Present,
         binTurnsIntoALinkAt(Op::Replace), 0, binLinked, kOld},
        {"Bin made a link before D removes the game file", 'D', PadWriter().Header('D', 0, "tamsel.exe", kNewTime),
         false, Present, binTurnsIntoALinkAt(Op::Remove), 0, binLinked, kOld},
        {"X only resets the attributes", 'X', PadWriter().Header('X', 3, "tamsel.exe", kNewTime).Write("abc"), true,
         ReadOnly, {}, 1, "", kOld},
        {"X with no game file", 'X', PadWriter().Header('X', 0, "tamsel.exe", kNewTime), false, Absent,
         {}, 1, "", std::nullopt},
    };
    // Each case has its own World, so no file, message or hook carries over. Setup goes from files
    // to attributes to setUp: PutOld has to write the file before it is made read-only, and a
    // fault must not strike the preparation.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        World w;
        if (c.pad) w.os.PutFile(kPadPath, *c.pad);
        if (c.source) w.os.PutFile(kSourcePath, kSource);
        if (c.target != Absent) w.PutOld(kTargetPath);
        if (c.target == ReadOnly) w.os.SetAttr(kTargetPath, kAttrReadOnly);
        if (c.setUp) c.setUp(w);

        EXPECT_EQ(ApplyPatchRecord(w.run, w.Record(c.kind), 1), c.result);

        // Removes the hook, so that the lookups below see the outcome without setting off another
        // fault.
        w.os.fault = nullptr;
        EXPECT_EQ(w.Messages(), c.message.empty() ? std::vector<std::string>{} : std::vector<std::string>{c.message});
        for (const auto& m : w.screens.messages) {
            EXPECT_EQ(m.owner, Owner::Form2);
            EXPECT_EQ(m.caption, "Error");
            EXPECT_EQ(m.icon, MessageIcon::Error);
            EXPECT_EQ(m.buttons, MessageButtons::Ok);
        }
        // An absent file and an empty one are different results: nullopt means no file, while the
        // header-only cases with TargetSize 0 must leave a file of 0 bytes.
        EXPECT_EQ(w.os.FileBytes(kTargetPath), c.after);
        // Nothing else is left beside the game file: no new file, no leftover.
        EXPECT_EQ(w.os.FolderNames(kGameDir + "\\Bin"),
                  c.after ? std::vector<std::string>{"tamsel.exe"} : std::vector<std::string>{});
        // Only a successful 'A' or 'P' gives the file the record's time. After any failure, and
        // after a successful 'X', the old time must still be there, which shows that the file was
        // not rewritten.
        if (c.after) {
            bool produced = c.result == 1 && (c.kind == 'A' || c.kind == 'P');
            EXPECT_EQ(w.os.LastWriteDos(kTargetPath), produced ? std::optional(kNewTime) : UnixToDos(kOldUnixTime));
        }
        // The read-only attribute survives only if the run stopped at opening a file or at the
        // attribute change itself. A later failure leaves it cleared: "a write falls short" keeps
        // the old bytes but ends with kAttrNormal.
        if (c.target == ReadOnly && c.after) {
            bool reset = c.message.rfind("Error opening", 0) != 0 && c.message.rfind("Error changing", 0) != 0;
            EXPECT_EQ(w.os.AttributesOf(kTargetPath), reset ? kAttrNormal : kAttrReadOnly);
        }
        // The source on the disc is opened for kind P only, without sharing, like the PAD file.
        EXPECT_EQ(w.os.Opens(kSourcePath, ShareMode::None), c.kind == 'P' ? 1 : 0);
        EXPECT_EQ(w.os.Opens(kSourcePath, ShareMode::Read), 0);
        // For 'P' the source is opened first, so when it is missing the PAD file is not tried at
        // all. In the other cases there is exactly one attempt, also for 'D' and 'X', and also
        // when the PAD file is absent.
        EXPECT_EQ(w.os.Opens(kPadPath, ShareMode::None), c.kind == 'P' && !c.source ? 0 : 1);
        EXPECT_EQ(w.os.FileBytes(kSourcePath), c.source ? std::optional<std::string>(kSource) : std::nullopt);
    }
}

// A leftover in a folder that became a link since it was held stays, and no new file is made there.
TEST(ApplyPatchRecord, LeftoversInAFolderThatBecameALinkStay) {
    World w;
    const std::string leftover = kTargetPath + ".mendlet-0123456789abcdef";
    w.PutOld(kTargetPath);
    w.os.PutFile(leftover, "half");
    w.os.PutFile(kPadPath, PadWriter().Header('A', 3, "tamsel.exe", kNewTime).Write("new"));
    // Bin turns into a link when a folder is listed, which is after World held it and before any
    // new file exists. The leftover was within reach at that moment, so its survival shows that
    // the folder is checked again before anything is deleted.
    w.os.fault = [&w](Op op, const std::string&) {
        if (op == Op::List) w.os.MakeReparsePoint(kGameDir + "\\Bin");
        return Fault::None;
    };
    EXPECT_EQ(ApplyPatchRecord(w.run, w.Record('A'), 1), 0);
    EXPECT_EQ(w.Messages(), std::vector<std::string>{LinkedFolderMessage(kGameDir + "\\Bin")});
    EXPECT_EQ(w.os.FolderNames(kGameDir + "\\Bin"), (std::vector<std::string>{"tamsel.exe", "tamsel.exe.mendlet-0123456789abcdef"}));
    EXPECT_EQ(w.os.FileBytes(kTargetPath), kOld);
}

TEST(ApplyPatchRecord, CopiesInChunksOfAtMost100000Bytes) {
    struct Case {
        uint32_t count;
        // Running totals, not chunk sizes: 100001 bytes report 100000 and then 100001, the last
        // chunk being a single byte. A count of 0 must give no report at all.
        std::vector<uint32_t> reports;  // DoneBytes after each report
    };
    const Case cases[] = {
        {250000, {100000, 200000, 250000}},
        {100000, {100000}},
        {100001, {100000, 100001}},
        {0, {}},
    };
    // Long enough for the largest read below: 250000 bytes from offset 7 end at 250007, so no case
    // runs past the end of the source.
    const std::string source = Pattern(300007, 1);
    for (const auto& c : cases) {
        // The same counts go through both commands, since bytes from the PAD file and bytes from
        // the source must be split and reported alike.
        for (char code : {'W', 'R'}) {
            SCOPED_TRACE(std::to_string(c.count) + " bytes by " + code);
            World w;
            w.os.PutFile(kSourcePath, source);
            std::string expected = code == 'W' ? Pattern(c.count, 2) : source.substr(7, c.count);
            PadWriter pad;
            pad.Header('P', c.count, "tamsel.exe", kNewTime);
            if (code == 'W') pad.Write(expected);
            else pad.Read(7, c.count);
            w.os.PutFile(kPadPath, pad);
            w.state.TotalBytes = 0;  // the bar then shows DoneBytes itself

            ASSERT_EQ(ApplyPatchRecord(w.run, w.Record('P'), 1), 1);
            std::vector<std::string> bars;
            for (uint32_t done : c.reports) bars.push_back("bar:" + std::to_string(done));
            std::vector<std::string> seen;
            // The log also holds other entries, such as "file:" lines, so only the bar reports are
            // picked out, in their order.
            for (const auto& entry : w.screens.progress.log)
                if (entry.rfind("bar:", 0) == 0) seen.push_back(entry);
            EXPECT_EQ(seen, bars);
            EXPECT_EQ(w.os.FileBytes(kTargetPath), expected);
        }
    }
}

// The Read of 20 bytes fits the source exactly and exceeds only the 4 bytes the header allows. The
// error therefore names the PAD file, and neither a write nor progress may have happened.
TEST(ApplyPatchRecord, CommandBeyondTargetSizeFailsBeforeItWrites) {
    World w;
    w.os.PutFile(kSourcePath, kSource);
    // A damaged count must not fill the disk before the size check at the end.
    w.os.PutFile(kPadPath, PadWriter().Header('P', 4, "tamsel.exe", kNewTime).Read(0, 20));
    w.PutOld(kTargetPath);
    EXPECT_EQ(ApplyPatchRecord(w.run, w.Record('P'), 1), 0);
    EXPECT_EQ(w.Messages(), std::vector<std::string>{"Error reading file: " + kPadPath + kNoChanges});
    EXPECT_EQ(w.os.Calls(Op::Write), 0);
    EXPECT_EQ(w.state.DoneBytes, 0u);
    EXPECT_EQ(w.os.FileBytes(kTargetPath), kOld);
}

// Each name is applied twice. With no source on the disc, the error text reveals where the source
// was looked for; with the source in place, the second run shows where the result goes.
TEST(ApplyPatchRecord, PathsFollowTheFolderRuleWithTheNameAsWritten) {
    struct Case {
        std::string name;
        std::string source;  // on the disc
        std::string target;  // in the game folder
    };
    const Case cases[] = {
        {"TQ05.MRF", "E:\\Resources\\TQ05.MRF", "C:\\Games\\TQ\\Resources\\TQ05.MRF"},
        {"TqLaunch.exe", "E:\\TqLaunch.exe", "C:\\Games\\TQ\\TqLaunch.exe"},
        {"Tamsel.EXE", "E:\\Bin\\Tamsel.EXE", "C:\\Games\\TQ\\Bin\\Tamsel.EXE"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        World w;
        // Takes 2 bytes from offset 1, so the source "xyz" put on the disc later gives "yz".
        w.os.PutFile(kPadPath, PadWriter().Header('P', 2, c.name, kNewTime).Read(1, 2));
        ASSERT_EQ(ApplyPatchRecord(w.run, w.Record('P', c.name), 1), 0);
        EXPECT_EQ(w.Messages(), std::vector<std::string>{"Error opening file: " + c.source + kNoChanges});

        w.screens.messages.clear();
        w.os.PutFile(c.source, "xyz");
        ASSERT_EQ(ApplyPatchRecord(w.run, w.Record('P', c.name), 1), 1);
        EXPECT_EQ(w.os.FileBytes(c.target), "yz");
        std::string folder = c.target.substr(0, c.target.rfind('\\'));
        auto names = w.os.FolderNames(folder);
        // The comparison is exact, so a file created as "tamsel.exe" would not pass for
        // "Tamsel.EXE", even if the path lookup above ignored case.
        EXPECT_NE(std::find(names.begin(), names.end(), c.name), names.end()) << "created with the name's case";
    }
}

TEST(ApplyPatchRecord, ShowsTheFileAndStartsTheTimingOnce) {
    World w;
    w.os.PutFile(kPadPath, PadWriter().Header('A', 3, "tamsel.exe", kNewTime).Write("abc"));
    w.os.tick = 4242;
    ASSERT_EQ(ApplyPatchRecord(w.run, w.Record('A'), 1), 1);
    EXPECT_EQ(w.state.LastRefreshTick, 4242u);
    // Guards the two index accesses below. Those expect the file name on the screen first and a
    // refresh right after it, ahead of any other progress entry.
    ASSERT_GE(w.screens.progress.log.size(), 2u);
    EXPECT_EQ(w.screens.progress.log[0], "file:tamsel.exe");
    EXPECT_EQ(w.screens.progress.log[1], "update");

    w.os.tick = 4300;  // within the interval: no refresh, and the start is not taken again
    // The PAD header still says tamsel.exe, but the label must show readme.txt: the name comes
    // from the record.
    ASSERT_EQ(ApplyPatchRecord(w.run, w.Record('A', "readme.txt"), 1), 1);
    EXPECT_EQ(w.state.LastRefreshTick, 4242u);
    EXPECT_EQ(w.screens.progress.fileLabel, "readme.txt");
}

TEST(ApplyPatchRecord, CancelAtTheDiscPrompt) {
    // 'A' and 'D' do not read from the disc, yet they must ask for it just as 'P' does.
    for (uint8_t kind : {'P', 'A', 'D'}) {
        SCOPED_TRACE(std::string(1, static_cast<char>(kind)));
        World w;  // disc 1 in the drive; the record needs disc 2
        w.os.PutFile(kPadPath, PadWriter().Header(kind, 3, "tamsel.exe", kNewTime).Write("abc"));
        // The wrong disc holds a file at the very path the record needs, so finding the source
        // there must not replace the prompt.
        w.os.PutFile("E:\\Bin\\tamsel.exe", kSource);
        w.PutOld(kTargetPath);
        w.os.SetAttr(kTargetPath, kAttrReadOnly);
        w.screens.answers = {MessageAnswer::Cancel};
        // Forgets opens made during setup, so the count below covers only the call under test.
        w.os.opens.clear();

        EXPECT_EQ(ApplyPatchRecord(w.run, w.Record(kind), 2), 0);
        ASSERT_EQ(w.screens.messages.size(), 1u);
        EXPECT_EQ(w.screens.messages[0].caption, "Insert CD");
        EXPECT_EQ(w.screens.messages[0].text, "Please Insert Tamsel Quorridge CD# 2");
        // Cancelling must come before any effect: the PAD file is unopened, the game file keeps
        // its bytes and its read-only attribute, the label keeps its earlier text and the timing
        // has not started.
        EXPECT_EQ(w.os.Opens(kPadPath, ShareMode::None), 0);
        EXPECT_EQ(w.os.FileBytes(kTargetPath), kOld);
        EXPECT_EQ(w.os.AttributesOf(kTargetPath), kAttrReadOnly);
        EXPECT_EQ(w.screens.progress.fileLabel, "Analysing...");
        EXPECT_EQ(w.state.LastRefreshTick, 0u);
    }
}

}  // namespace
}  // namespace mendlet
