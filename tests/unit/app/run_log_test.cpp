// The log for support: what a whole run, a refused one and a failed one tell.

#include <gtest/gtest.h>

#include <algorithm>

#include "app/flows.h"
#include "app/run_log.h"
#include "install/installation_record.h"
#include "support/pad_writer.h"
#include "support/test_run.h"

namespace mendlet {
namespace {

using test::Fault;
using test::Op;
using test::PadWriter;

// Runs the program's starting, preparing and applying flows over a fake system and compares the
// lines they log with the ones expected. The LoggedRun fixture lays out the drives, the registry
// record, the manifest, three PAD files and a disc, and hands the run a log that keeps its lines
// in memory. A test changes what it wants to break, calls Run and then looks at the log, the
// screens or the registry. Changes have to come before Run, because the flows read the fake system
// as they go.
constexpr const char* kGame = "C:\\Games\\TQ";
// One stamp serves all three PAD headers. DOS times count seconds in steps of two, so the even 10
// is kept as it is.
const uint32_t kStamp = DosDateTime(2003, 5, 17, 14, 30, 10);

// Keeps the lines in the order they were written, which is what lets ExpectInOrder check the
// sequence as well as the text.
class RecordingLog : public LogSink {
public:
    std::vector<std::string> lines;
    void WriteLine(const std::string& line) override { lines.push_back(line); }
};

// Game 1.01 with one file from each disc and one to remove; disc 1 in E:, disc 2 given at
// the prompt.
class LoggedRun : public test::TestRun<> {
public:
    RecordingLog log;

    // Members are built before this body runs, so the log already exists when it is handed over.
    // The state left here is a complete update that succeeds; the tests for failures spoil one
    // part of it.
    LoggedRun() {
        run.SetLog(log);
        os.AddDrive('C', DriveType::Fixed, 5000000);
        os.AddDrive('E', DriveType::CdRom);
        os.MakeDirs(std::string(kGame) + "\\Resources");
        os.MakeDirs(std::string(kGame) + "\\Bin");
        os.AddKey(kRecordKey);
        // The record's path ends in a backslash, while the log's installation line is expected
        // without it.
        os.SetString(kRecordKey, "InstallPath", std::string(kGame) + "\\");
        os.SetString(kRecordKey, "Language", "English");
        os.SetString(kRecordKey, "Version", "1.01");
        os.SetString(kRecordKey, "Patch", "");
        os.PutFile("data.bin", "[update]\r\nALL\r\n\r\n\r\nEnglish\r\n\r\n\r\n1.02\r\n");
        os.PutFile(Game("Resources\\tq00.mrf"), "old disc one");
        os.PutFile(Game("readme.txt"), "old readme");
        // Read(4, 4) takes "disc" out of "old disc one" and the write adds " one new", which makes
        // "disc one new": the 12 bytes the header promises.
        os.PutFile("data\\CD_1.01\\a.pad", PadWriter().Header('P', 12, "tq00.mrf", kStamp).Read(4, 4).Write(" one new"));
        os.PutFile("data\\CD_1.01\\b.pad", PadWriter().Header('A', 7, "tq22.mrf", kStamp).Write("two new"));
        os.PutFile("data\\CD_1.01\\c.pad", PadWriter().Header('D', 0, "readme.txt", kStamp));
        os.PutFile("E:\\cd01.idx", "");
        // The patch reads its old bytes from the disc, not from the installed copy, so a test can
        // make the source fail by removing this file alone.
        os.PutFile("E:\\Resources\\tq00.mrf", "old disc one");
        // Answers the prompt by changing the disc in E:. The second disc needs no game file,
        // because the one patch that belongs to it is of kind A and carries all its bytes itself.
        screens.onMessage = [this](const test::ShownMessage& m) {
            if (m.caption == "Insert CD") {
                os.ClearFolder("E:\\");
                os.PutFile("E:\\cd02.idx", "");
            }
        };
    }

    static std::string Game(const std::string& relative) { return std::string(kGame) + "\\" + relative; }

    // The applying flow is entered only if the run is not ending after the preparing one, so a
    // refused run leaves no lines from it.
    void Run() {
        LogProgramStart(run);
        StartingFlow(run);
        PreparingFlow(run);
        if (!run.Ending()) ApplyingFlow(run);
    }

    // The lines in this order, each found after the one before; others may come between.
    void ExpectInOrder(const std::vector<std::string>& expected) const {
        // The search goes on from the line after the last match, so a line expected twice must be
        // logged twice. A failed ASSERT leaves this helper but not the test that called it.
        auto at = log.lines.begin();
        for (const std::string& line : expected) {
            at = std::find(at, log.lines.end(), line);
            ASSERT_NE(at, log.lines.end()) << "missing or out of order: " << line << "\nlog:\n"
                                           << testing::PrintToString(log.lines);
            ++at;
        }
    }
};

// The renames and the deletion reach the disk before the record names the new version: the
// game's volume is flushed after the last change to a file and before the record is written,
// and a flush that fails still gets the record. The log shows what it cost or why it failed.
TEST(RunLog, TheVolumeIsFlushedBeforeTheRecord) {
    for (bool fails : {false, true}) {
        SCOPED_TRACE(fails ? "the flush fails" : "the flush works");
        LoggedRun r;
        std::vector<test::Op> order;
        // Set after the fixture is built, so the registry values written by the constructor are
        // not in the order. The hook notes four kinds of call and, in the second round, fails the
        // flush.
        r.os.fault = [&](test::Op op, const std::string&) {
            if (op == test::Op::Replace || op == test::Op::Remove || op == test::Op::RegSet ||
                op == test::Op::FlushVolume)
                order.push_back(op);
            return fails && op == test::Op::FlushVolume ? test::Fault::Fail : test::Fault::None;
        };
        r.Run();
        ASSERT_TRUE(r.screens.progress.okVisible);
        EXPECT_EQ(r.os.StringValue(kRecordKey, "Patch"), "1.02");
        const auto flush = std::find(order.begin(), order.end(), test::Op::FlushVolume);
        ASSERT_NE(flush, order.end());
        // With exactly one flush, the iterator found above splits the order cleanly into what came
        // before and what came after.
        EXPECT_EQ(std::count(order.begin(), order.end(), test::Op::FlushVolume), 1);
        EXPECT_EQ(std::find(flush, order.end(), test::Op::Replace), order.end());
        EXPECT_EQ(std::find(flush, order.end(), test::Op::Remove), order.end());
        // The search ends at the flush, so getting that iterator back means that no registry value
        // was set before it.
        EXPECT_EQ(std::find(order.begin(), flush, test::Op::RegSet), flush);
        EXPECT_NE(std::find(flush, order.end(), test::Op::RegSet), order.end());
        const std::string flushed = std::string("volume flushed: 0 ms");
        // Only the beginning is compared, up to the bracket that opens the system's own text.
        const std::string failed = std::string("failed: flush the volume of C:\\Games\\TQ\\: system error 5 (");
        const bool hasFlushed = std::find(r.log.lines.begin(), r.log.lines.end(), flushed) != r.log.lines.end();
        const bool hasFailed = std::any_of(r.log.lines.begin(), r.log.lines.end(),
                                           [&](const std::string& line) { return line.starts_with(failed); });
        EXPECT_EQ(hasFlushed, !fails);
        EXPECT_EQ(hasFailed, fails);
    }
}

// The discs set the order, not the names of the PAD files: c.pad, for disc 1, comes before b.pad,
// for disc 2.
TEST(RunLog, AWholeUpdateTellsEveryStep) {
    LoggedRun r;
    r.Run();
    ASSERT_TRUE(r.screens.progress.okVisible);
    r.ExpectInOrder({
        "Mendlet " MENDLET_VERSION,
        "record: InstallPath=C:\\Games\\TQ\\",
        "manifest line 1: [update]",
        "manifest line 2: ALL",
        "manifest line 5: English",
        "manifest line 8: 1.02",
        "installation: C:\\Games\\TQ",
        "record: Language=English Version=1.01 Patch=",
        "gate: Eligible (1)",
        "patch set: 2 on disc 1, 1 on disc 2",
        "patch: kind P, tq00.mrf, 12 bytes, disc 1, from data\\CD_1.01\\a.pad",
        "patch: kind D, readme.txt, 0 bytes, disc 1, from data\\CD_1.01\\c.pad",
        "patch: kind A, tq22.mrf, 7 bytes, disc 2, from data\\CD_1.01\\b.pad",
        // tq00.mrf is built beside its old copy (12 at the peak); readme.txt goes (-10), tq22.mrf
        // comes (+7).
        "free space: 5000000 bytes free on C:\\, 12 required (change -3, peak 12)",
        "produced: C:\\Games\\TQ\\Resources\\tq00.mrf",
        "removed: C:\\Games\\TQ\\readme.txt",
        "produced: C:\\Games\\TQ\\Resources\\tq22.mrf",
        "record written: Patch=1.02",
        "Done!",
    });
}

TEST(RunLog, AFailureNamesTheOperationThePathAndTheSystemsError) {
    // setUp spoils the finished fixture before the run starts; lines are what the log must then
    // hold, in this order.
    struct Case {
        const char* what;
        std::function<void(LoggedRun&)> setUp;
        std::vector<std::string> lines;
    };
    const Case cases[] = {
        {"source missing on the disc", [](LoggedRun& r) { r.os.RemoveFile("E:\\Resources\\tq00.mrf"); },
         {"failed: open E:\\Resources\\tq00.mrf: system error 2 (The system cannot find the file specified.)",
          "error shown: Error opening file: E:\\Resources\\tq00.mrf | Program will be terminated without any "
          "changes done!"}},
        {"damaged PAD file",
         [](LoggedRun& r) {
             r.os.PutFile("data\\CD_1.01\\a.pad", PadWriter().Header('P', 12, "tq00.mrf", kStamp).Read(4, 4).Raw("X"));
         },
         {"damaged: data\\CD_1.01\\a.pad: a byte other than R or W where a command belongs"}},
        {"disk full while writing",
         [](LoggedRun& r) {
             r.os.faultError = kErrorDiskFull;
             r.os.FailNth(Op::Write, 1);
         },
         {"error shown: Error writing file: C:\\Games\\TQ\\Resources\\tq00.mrf | Program will be terminated without "
          "any changes done!"}},
        {"game file cannot be removed",
         [](LoggedRun& r) {
             // Looks at the path too, so that removing some other file still works.
             r.os.fault = [](Op op, const std::string& subject) {
                 return op == Op::Remove && subject.find("readme.txt") != std::string::npos ? Fault::Fail : Fault::None;
             };
         },
         {"failed: delete C:\\Games\\TQ\\readme.txt: system error 5 (Access is denied.)"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // A fresh fixture for each case, so that neither faults nor log lines carry over to the
        // next.
        LoggedRun r;
        c.setUp(r);
        r.Run();
        EXPECT_FALSE(r.screens.progress.okVisible);
        r.ExpectInOrder(c.lines);
        EXPECT_EQ(std::count(r.log.lines.begin(), r.log.lines.end(), "Done!"), 0);
    }
}

// The failed line names the temporary file beside the target, and its error must be 112, the code
// the failing write gave.
TEST(RunLog, TheDiskFullCodeIsTheWritesOwn) {
    LoggedRun r;
    r.os.faultError = kErrorDiskFull;
    r.os.FailNth(Op::Write, 1);
    r.Run();
    bool found = false;
    // The rest of the temporary name is not fixed here, so the line is matched by its beginning.
    // If several lines match, the last one decides.
    for (const std::string& line : r.log.lines)
        if (line.rfind("failed: write C:\\Games\\TQ\\Resources\\tq00.mrf.mendlet-", 0) == 0)
            found = line.find(": system error 112 (There is not enough space on the disk.)") != std::string::npos;
    EXPECT_TRUE(found) << testing::PrintToString(r.log.lines);
}

TEST(RunLog, AMissingRecordIsToldWithTheRegistrysStatus) {
    LoggedRun r;
    // Without any key the lookup of InstallPath ends with status 2, the Windows code for something
    // not found.
    r.os.keys.clear();
    r.Run();
    r.ExpectInOrder({"record: no InstallPath (registry status 2)",
                     "error shown: Can not find Tamsel Quorridge on your computer. | You need to install the game in "
                     "order to use this update!"});
}

TEST(RunLog, ARefusedRunTellsTheGateAndTheMessage) {
    LoggedRun r;
    r.os.SetString(kRecordKey, "Language", "German");
    r.Run();
    r.ExpectInOrder({"gate: WrongLanguage (3)",
                     "error shown: This update does not work with your language of Tamsel Quorridge! |  | Update "
                     "works with: English | Your language:      German"});
    // rfind from position 0 gives 0 only for a line that begins with "patch". None may, so the run
    // must stop before it lists its patches.
    for (const std::string& line : r.log.lines) EXPECT_NE(line.rfind("patch", 0), 0u) << line;
}

}  // namespace
}  // namespace mendlet
