/*
 * Checks how the PAD files of an update are read and filed before anything is changed. The
 * installed version picks the folder, each file's header is read in listing order, its target name
 * is checked, and the name then decides between DiscOneList and DiscTwoList. A refusal shows one
 * message, closes the screen and marks the run as ending, while the records filed earlier stay in
 * the lists. The tests run on a fake system and fake screens, which hold the files and record
 * calls and messages.
 */
#include "format/game_files.h"
#include "patchset/patch_set.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <functional>
#include <optional>
#include <set>

#include "support/fake_system.h"
#include "support/pad_writer.h"
#include "support/test_run.h"

namespace mendlet {
namespace {

using test::PadWriter;
using test::ShownMessage;

constexpr uint32_t kTime = 0x2A8C6000;
// Ends in a backslash because file names are appended to it directly.
constexpr const char* kFolder = "data\\CD_1.0\\";

// Builds the whole message, with its owner, title, icon and buttons, so that comparing it checks
// those along with the text.
ShownMessage Error(const std::string& text) {
    return {Owner::Form1, text, "Error", MessageIcon::Error, MessageButtons::Ok};
}

// Keeps the list's order and the names' letter case, so the comparisons below check both.
std::vector<std::string> Names(const PatchList& list) {
    std::vector<std::string> names;
    for (const auto& r : list) names.push_back(r.TargetName);
    return names;
}

// The state, system, screens and run come from TestRun. Tests that loop over cases build their own
// set for each one, because lists, messages and an ended run would otherwise carry over into the
// next case.
class ScanTest : public ::testing::Test, protected test::TestRun<> {
protected:
    // Version 1.0 makes the scan look in kFolder, which is where Pad puts its files by default.
    ScanTest() {
        state.InstallDir = "C:\\Games\\Adventure";
        state.InstalledVersion = "1.0";
    }

    void Pad(const std::string& file, const std::string& bytes, const std::string& folder = kFolder) {
        os.PutFile(folder + file, bytes);
    }
    // A patch with a one-byte body, for tests that care only about the name, the size and where
    // the record is filed.
    void Pad(const std::string& file, const std::string& target, uint32_t size) {
        Pad(file, PadWriter().Header('P', size, target, kTime).Write("x"));
    }

};

TEST(DiscOneNames, NumberedAndSingleDataFiles) {
    // Together with 0 to 21 these are the numbers of the .mrf files on disc one; the gaps, such as
    // 36, 43 and 45, belong to disc two.
    const std::set<int> discOne = {35, 37, 38, 39, 40, 41, 42, 44, 46};
    for (int n = 0; n < 100; ++n) {
        char mrf[16], loc[16];
        std::snprintf(mrf, sizeof mrf, "tq%02d.mrf", n);
        std::snprintf(loc, sizeof loc, "tq%02d.loc", n);
        // The number lists of the .mrf files do not apply here: tq05.mrf is on disc one, tq05.loc
        // is not.
        EXPECT_EQ(IsDiscOneName(mrf), n <= 21 || discOne.count(n) == 1) << mrf;
        EXPECT_EQ(IsDiscOneName(loc), n == 60) << loc;
    }
    for (const char* name : {"tamsel.exe", "tqlaunch.exe", "tqlaunch.dll", "binkw32.dll", "dx7aeng.exe", "mp3dec.asi",
                             "mss32.dll", "silence.flt", "readme.txt", "dx80eng.exe", "dx80nteng.exe"})
        EXPECT_TRUE(IsDiscOneName(name)) << name;
    // Near misses: one digit or three instead of two, a blank at either end, a cut or added
    // extension. The name has to match as a whole.
    for (const char* name : {"tq1.mrf", "tq001.mrf", "tq00.mrf ", " tq00.mrf", "tq00.mr", "readme.txt.bak", ""})
        EXPECT_FALSE(IsDiscOneName(name)) << name;
}

// Disc and folder follow the target name in the header, never the PAD file's own name.
TEST_F(ScanTest, DiscAndFolderFollowTheTargetName) {
    struct Case {
        const char* name;
        int disc;
        const char* installed;
    };
    // The odd names show that the folder does not follow the last extension: old.mrf.bak and
    // notes.LOC.txt go to Resources, and MyReadMe.txt and relaunch.exe go beside the game's
    // folders. xlaunch.exe.mrf fits two rules, and the one for .mrf wins. The disc is stricter:
    // relaunch.exe is on disc two although tqlaunch.exe is on disc one.
    const Case cases[] = {
        {"README.TXT", 1, "C:\\Games\\Adventure\\README.TXT"},
        {"tqlaunch.exe", 1, "C:\\Games\\Adventure\\tqlaunch.exe"},
        {"tqlaunch.dll", 1, "C:\\Games\\Adventure\\Bin\\tqlaunch.dll"},
        {"Tamsel.EXE", 1, "C:\\Games\\Adventure\\Bin\\Tamsel.EXE"},
        {"binkw32.dll", 1, "C:\\Games\\Adventure\\Bin\\binkw32.dll"},
        {"TQ05.MRF", 1, "C:\\Games\\Adventure\\Resources\\TQ05.MRF"},
        {"tq22.mrf", 2, "C:\\Games\\Adventure\\Resources\\tq22.mrf"},
        {"tq60.loc", 1, "C:\\Games\\Adventure\\Resources\\tq60.loc"},
        {"tq61.loc", 2, "C:\\Games\\Adventure\\Resources\\tq61.loc"},
        {"old.mrf.bak", 2, "C:\\Games\\Adventure\\Resources\\old.mrf.bak"},
        {"xlaunch.exe.mrf", 2, "C:\\Games\\Adventure\\Resources\\xlaunch.exe.mrf"},
        {"notes.LOC.txt", 2, "C:\\Games\\Adventure\\Resources\\notes.LOC.txt"},
        {"MyReadMe.txt", 2, "C:\\Games\\Adventure\\MyReadMe.txt"},
        {"relaunch.exe", 2, "C:\\Games\\Adventure\\relaunch.exe"},
        {"game.dll", 2, "C:\\Games\\Adventure\\Bin\\game.dll"},
    };
    // The PAD files' names sort the other way round from the cases and mean nothing.
    int i = 0;
    // These files end in .mrf and are still read as PAD files, so the scan does not choose by
    // extension.
    for (const auto& c : cases) Pad("z" + std::to_string(100 - i++) + ".mrf", c.name, 1);

    ScanPatchSet(run);

    EXPECT_TRUE(screens.messages.empty());
    EXPECT_FALSE(run.Ending());
    const auto one = Names(state.DiscOneList), two = Names(state.DiscTwoList);
    // With each name found in its expected list below, this sum also rules out a file being filed
    // twice or on both discs.
    EXPECT_EQ(one.size() + two.size(), std::size(cases));
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto& list = c.disc == 1 ? one : two;
        EXPECT_NE(std::find(list.begin(), list.end(), c.name), list.end());
        EXPECT_EQ(InstalledPath(state.InstallDir, c.name), c.installed);
    }
}

TEST_F(ScanTest, RecordsKeepTheHeaderAndTheListingOrder) {
    // 70000 does not fit in 16 bits: a size cut to two bytes would come out as 4464.
    Pad("a.pad", PadWriter().Header('P', 70000, "tq03.mrf", kTime).Read(0, 70000));
    // The four bytes of this time all differ, so a wrong byte order would show: 0x12345678 would
    // be read as 0x78563412. The target size of 0 is accepted as well.
    Pad("b.pad", PadWriter().Header('D', 0, "TQ01.MRF", 0x12345678));
    Pad("c.pad", PadWriter().Header('A', 3, "tq30.mrf", kTime).Write("abc"));
    Pad("d.pad", PadWriter().Header('A', 5, "tq02.mrf", kTime).Write("hello"));
    // The 16 bytes hold a zero after the first eight. The name ends there, so the record says
    // tq29.mrf and the slashes behind the zero do not get the file refused.
    Pad("e.pad", PadWriter().Header('D', 7, std::string("tq29.mrf\0../../x", 16), kTime));

    ScanPatchSet(run);

    EXPECT_TRUE(screens.messages.empty());
    // Listing order within each disc, not name order: a.pad, b.pad and d.pad give tq03, TQ01 and
    // tq02.
    EXPECT_EQ(Names(state.DiscOneList), (std::vector<std::string>{"tq03.mrf", "TQ01.MRF", "tq02.mrf"}));
    EXPECT_EQ(Names(state.DiscTwoList), (std::vector<std::string>{"tq30.mrf", "tq29.mrf"}));
    const PatchRecord& b = state.DiscOneList[1];
    EXPECT_EQ(b.PadPath, "data\\CD_1.0\\b.pad");
    EXPECT_EQ(b.TargetSize, 0u);
    EXPECT_EQ(b.Kind, 'D');
    EXPECT_EQ(b.FileTime, 0x12345678u);
    const PatchRecord& a = state.DiscOneList[0];
    EXPECT_EQ(a.TargetSize, 70000u);
    EXPECT_EQ(a.Kind, 'P');
    EXPECT_EQ(a.FileTime, kTime);
}

TEST_F(ScanTest, FolderChosenByTheInstalledVersion) {
    Pad("base.pad", "tq00.mrf", 1);
    Pad("upd.pad", PadWriter().Header('P', 1, "tq01.mrf", kTime), "data\\CD_1.01\\");
    for (const char* version : {"1.0", "1.01"}) {
        SCOPED_TRACE(version);
        // A state of its own for each version: the single record expected then proves that the
        // other version's folder was not read.
        UpdateState fresh;
        fresh.InstallDir = state.InstallDir;
        fresh.InstalledVersion = version;
        RunContext r{fresh, os, screens};
        ScanPatchSet(r);
        ASSERT_EQ(fresh.DiscOneList.size(), 1u);
        EXPECT_EQ(fresh.DiscOneList[0].PadPath,
                  std::string(version) == "1.0" ? "data\\CD_1.0\\base.pad" : "data\\CD_1.01\\upd.pad");
    }
}

TEST_F(ScanTest, UnknownVersionEndsTheRunBeforeAnyScan) {
    // The version is compared exactly, without trimming blanks or reading it as a number, so 1.00
    // is not 1.0.
    for (const char* version : {"", "1.0 ", " 1.0", "1.00", "1.01 ", "1.02", "1", "1,0", "FIRST"}) {
        SCOPED_TRACE(std::string("[") + version + "]");
        test::FakeSystem system;
        test::FakeScreens views;
        // A sound file lies ready, so the zero calls counted below come from the version being
        // refused, not from an empty folder.
        system.PutFile("data\\CD_1.0\\base.pad", PadWriter().Header('P', 1, "tq00.mrf", kTime));
        UpdateState fresh;
        fresh.InstalledVersion = version;
        RunContext r{fresh, system, views};
        ScanPatchSet(r);
        // The version is shown as it was read, blanks included.
        EXPECT_EQ(views.messages,
                  std::vector{Error(std::string("Your CD's contain an unknown version of the game.\nVersion: ") +
                                    version)});
        EXPECT_TRUE(r.Ending());
        EXPECT_EQ(views.closes, 1);
        EXPECT_EQ(system.Calls(test::Op::List), 0);
        EXPECT_EQ(system.Calls(test::Op::OpenRead), 0);
        EXPECT_TRUE(fresh.DiscOneList.empty());
    }
}

// Left out, a PAD file's game file would never be rebuilt while the record says the update is
// applied: the first file refused ends the run before anything changes.
TEST(Scan, APadFileThatCannotBeFiledEndsTheRun) {
    using Run = test::TestRun<>;
    const std::string b = std::string(kFolder) + "b.pad";
    // The header alone, without a body: its last bytes are the FileTime, so dropping one byte
    // leaves that field incomplete.
    const std::string header = PadWriter().Header('P', 9, "tq07.mrf", kTime);
    // Sound in itself, so that in the cases using it only the lock or the failing read can cause
    // the refusal.
    const std::string good = PadWriter().Header('P', 1, "tq01.mrf", kTime).Write("x");
    struct Case {
        std::string what;
        std::function<void(Run&)> put;
        std::string message;
    };
    std::vector<Case> cases = {
        {"held open elsewhere",
         [&](Run& t) {
             t.os.PutFile(b, good);
             t.os.Lock(b);
         },
         "Error opening file: "},
        {"FileTime one byte short", [&](Run& t) { t.os.PutFile(b, header.substr(0, header.size() - 1)); },
         "Error opening file: "},
        {"empty", [&](Run& t) { t.os.PutFile(b, ""); }, "Error opening file: "},
        {"a read that fails",
         [&](Run& t) {
             t.os.PutFile(b, good);
             t.os.fault = [](test::Op op, const std::string& subject) {
                 // Only reads of b.pad fail. Opening it succeeds and a.pad is read normally, yet
                 // the message is the one for a file that does not open.
                 return op == test::Op::Read && subject.find("b.pad") != std::string::npos ? test::Fault::Fail
                                                                                           : test::Fault::None;
             };
         },
         "Error opening file: "},
    };
    // These headers are complete, so the message is the one for reading, not for opening. The kind
    // is case-sensitive: 'P', 'A' and 'D' are known, their small letters are not.
    for (uint8_t kind : {'\0', 'a', 'p', 'd', 'Q', 'R', 'W', '\xFF'}) {
        // The kind is captured by value because the function runs in the later loop, when this
        // loop's variable is gone. The other captures live until the end of the test.
        cases.push_back({std::string("kind ") + std::to_string(kind),
                         [&, kind](Run& t) { t.os.PutFile(b, PadWriter().Header(kind, 1, "tq01.mrf", kTime).Write("x")); },
                         "Error reading file: "});
    }
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Run t;
        t.state.InstalledVersion = "1.0";
        // a.pad and c.pad are sound and sort on either side of b.pad, which shows both that
        // earlier records stay filed and that the scan stops at the refusal.
        t.os.PutFile(std::string(kFolder) + "a.pad", PadWriter().Header('P', 1, "tq00.mrf", kTime).Write("x"));
        c.put(t);
        t.os.PutFile(std::string(kFolder) + "c.pad", PadWriter().Header('P', 1, "tq02.mrf", kTime).Write("x"));

        ScanPatchSet(t.run);

        EXPECT_EQ(t.screens.messages,
                  std::vector{Error(c.message + b + "\nProgram will be terminated without any changes done!")});
        EXPECT_TRUE(t.run.Ending());
        EXPECT_EQ(t.screens.closes, 1);
        EXPECT_EQ(Names(t.state.DiscOneList), (std::vector<std::string>{"tq00.mrf"}));  // c.pad is never read
    }
}

TEST_F(ScanTest, EveryCutInsideTheHeaderIsRefused) {
    const std::string header = PadWriter().Header('A', 4, "tq08.mrf", kTime);
    // Starts with an empty file and ends with the full header. That last size must be accepted
    // although the file has no body: reading the header does not look for one.
    for (size_t size = 0; size <= header.size(); ++size) {
        SCOPED_TRACE(size);
        test::FakeSystem system;
        test::FakeScreens views;
        // Version and install folder stay empty, since ReadPadHeader is called directly with a
        // path and no folder has to be chosen.
        UpdateState fresh;
        RunContext r{fresh, system, views};
        system.PutFile("p.pad", header.substr(0, size));
        const bool whole = size == header.size();
        EXPECT_EQ(ReadPadHeader(r, "p.pad"), whole);
        EXPECT_EQ(r.Ending(), !whole);
        EXPECT_EQ(fresh.DiscOneList.size(), whole ? 1u : 0u);
        EXPECT_EQ(views.messages,
                  whole ? std::vector<ShownMessage>{}
                        : std::vector{Error("Error opening file: p.pad\nProgram will be terminated without any changes done!")});
    }
}

TEST_F(ScanTest, FolderHiddenAndSystemEntriesAreSkippedSilently) {
    Pad("a.pad", "tq00.mrf", 1);
    Pad("hidden.pad", "tq01.mrf", 1);
    os.SetAttr(std::string(kFolder) + "hidden.pad", kAttrHidden);
    Pad("system.pad", "tq02.mrf", 1);
    // The archive bit is set here and on readonly.pad below, so it is the system bit that causes
    // the skip; read-only files are still filed.
    os.SetAttr(std::string(kFolder) + "system.pad", kAttrSystem | kAttrArchive);
    Pad("readonly.pad", "tq03.mrf", 1);
    os.SetAttr(std::string(kFolder) + "readonly.pad", kAttrReadOnly | kAttrArchive);
    // A folder with a PAD file's name is neither opened as a file nor searched: tq04.mrf inside it
    // must not turn up.
    os.MakeDirs(std::string(kFolder) + "sub.pad");
    Pad("sub.pad\\inner.pad", "tq04.mrf", 1);

    ScanPatchSet(run);

    EXPECT_TRUE(screens.messages.empty());
    EXPECT_EQ(Names(state.DiscOneList), (std::vector<std::string>{"tq00.mrf", "tq03.mrf"}));
}

TEST_F(ScanTest, MissingOrEmptyFolderGivesEmptyLists) {
    // The folder does not exist yet for this first scan; the second one finds it empty. Neither
    // counts as an error.
    ScanPatchSet(run);
    os.MakeDirs(kFolder);
    ScanPatchSet(run);
    EXPECT_TRUE(screens.messages.empty());
    EXPECT_FALSE(run.Ending());
    EXPECT_TRUE(state.DiscOneList.empty());
    EXPECT_TRUE(state.DiscTwoList.empty());
}

TEST_F(ScanTest, ListsHaveNoFixedCapacity) {
    // Appended, not "p" + ...: GCC 12's -Wrestrict misfires on that in an optimised build.
    for (int i = 0; i < 130; ++i) Pad(std::string("p").append(std::to_string(1000 + i)).append(".pad"), "tq10.mrf", 1);
    // All 130 files name tq10.mrf, and each gets its own record: the scan does not merge files
    // with the same target.
    ScanPatchSet(run);
    EXPECT_EQ(state.DiscOneList.size(), 130u);
    EXPECT_TRUE(screens.messages.empty());
}

TEST(TargetNames, SafeAndUnsafe) {
    for (const std::string& name : std::vector<std::string>{
             "", "..\\tamsel.exe", "Bin\\tamsel.exe", "a/b", "C:x.dll", "tq00.mrf:stream", ".", "..", "...", ". ",
          std::string("a\tb"), std::string("\x1f"), std::string("x\x7f"), std::string("new\nline"), "CON", "con",
          "con.txt", "Nul.mrf", "PRN", "aux.", "AUX.tar.gz", "COM1", "com9.dll", "LPT1", "lpt9.txt", "CON .txt",
          // wildcards and the other characters Windows refuses
          "tamsel.ex?", "*.mrf", "a<b", "a>b", "a\"b", "a|b",
          // a trailing dot or blank names another file
          "tamsel.exe.", "tamsel.exe ", "tq00.mrf. .",
          // the remaining devices, with any extension
          "COM0", "lpt0.dll", "COM\xB9", "lpt\xB2.txt", "Com\xB3", "CONIN$", "conout$.txt", "CONIN$ .x"}) {
        // A device name counts up to the first dot, in any letter case and with blanks before the
        // dot ignored: AUX.tar.gz and "CON .txt" are refused. The bytes B9, B2 and B3 are
        // superscript digits in Windows-1252, which Windows takes as 1, 2 and 3 after COM or LPT.
        EXPECT_FALSE(IsSafeTargetName(name)) << "[" << name << "]";
    }
    // Names that come close to the rules without breaking them: a device name as the extension
    // (x.con), two digits after COM, none after LPT, a leading dot, or dots inside the name.
    for (const std::string& name : std::vector<std::string>{"tq00.mrf", "README.TXT", "COM10", "LPT", "CONSOLE.TXT", "con-x", "nul_.dll",
                                   "a..b", ".hidden", "x.con", "tq 1.mrf", "\xC9t\xE9.txt", "COM\xB4", "conin",
                                   "CONIN$x", "lpt10.txt", "a b.mrf", "[x]{y}.dll"}) {
        EXPECT_TRUE(IsSafeTargetName(name)) << "[" << name << "]";
    }
}

// The one check of a game file's name, for every reader: the name as written, as the system
// reads it, and, once the game's folder is known, the installed path as the system counts it.
TEST(GameFileNames, SafeUnsafeOrTooLong) {
    const std::string dir = "C:\\Games\\Adventure";
    const size_t room = kLongestPath - kTempSuffixLength - (dir + "\\Bin\\").size();
    const std::string fits = std::string(room - 4, 'a') + ".dll";
    // One character more than fits: room - 3 letters and the four of ".dll" make room + 1.
    const std::string over = std::string(room - 3, 'a') + ".dll";
    std::string accented;  // "é" over and over: two bytes each under UTF-8, one character
    // Adds room - 4 letters, so with ".dll" the name is exactly room characters under UTF-8. Read
    // byte by byte it has 2 * room - 4, which is too long.
    for (size_t i = 0; i + 4 < room; ++i) accented += "\xC3\xA9";
    accented += ".dll";
    // Without an install folder the length is not judged: the overlong name counts as Safe then.
    const std::optional<std::string> unknown;
    struct Case {
        std::string name;
        bool utf8;
        std::optional<std::string> installDir;
        GameFileName result;
    };
    // The last case breaks two rules, being too long and looking like a short name. Unsafe is the
    // answer that wins.
    const Case cases[] = {
        {"tq00.mrf", false, unknown, GameFileName::Safe},
        {"tq00.mrf", false, dir, GameFileName::Safe},
        {"con.mrf", false, unknown, GameFileName::Unsafe},
        {"..\\tamsel.exe", false, dir, GameFileName::Unsafe},
        {"TQ00~1.MRF", false, unknown, GameFileName::Unsafe},
        {"COM\xC2\xB9.dll", true, unknown, GameFileName::Unsafe},  // COM1 as the system reads it
        {"COM\xC2\xB9.dll", false, unknown, GameFileName::Safe},
        {fits, false, dir, GameFileName::Safe},
        {over, false, dir, GameFileName::TooLong},
        {over, false, unknown, GameFileName::Safe},
        {accented, true, dir, GameFileName::Safe},
        {accented, false, dir, GameFileName::TooLong},
        {std::string(room, 'a') + "~1.dll", false, dir, GameFileName::Unsafe},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE((c.name.size() > 40 ? std::to_string(c.name.size()) + " bytes" : "[" + c.name + "]") +
                     (c.utf8 ? " UTF-8" : "") + (c.installDir ? " in its folder" : ""));
        test::FakeSystem system;
        system.utf8CodePage = c.utf8;
        EXPECT_EQ(CheckGameFileName(system, c.name, c.installDir), c.result);
    }
}

TEST_F(ScanTest, UnsafeNameEndsTheRunWithNothingFiled) {
    // The last name starts with a zero byte, so it reads as empty and is refused like the first
    // one, although tq00.mrf follows.
    for (const std::string& name : std::vector<std::string>{"", "..\\..\\Windows\\win.ini", "a/b", "C:", "..", "\x01", "nul.mrf", "LPT3",
                                   std::string("\0tq00.mrf", 9)}) {
        SCOPED_TRACE("[" + name + "]");
        test::FakeSystem system;
        test::FakeScreens views;
        UpdateState fresh;
        fresh.InstalledVersion = "1.0";
        RunContext r{fresh, system, views};
        system.PutFile("data\\CD_1.0\\a.pad", PadWriter().Header('P', 1, name, kTime));
        system.PutFile("data\\CD_1.0\\b.pad", PadWriter().Header('P', 1, "tq00.mrf", kTime));

        ScanPatchSet(r);

        EXPECT_EQ(views.messages, std::vector{Error("Invalid file name in PAD file: data\\CD_1.0\\a.pad")});
        EXPECT_TRUE(r.Ending());
        EXPECT_EQ(views.closes, 1);
        // a.pad is the one file opened, so the refusal comes from its name and the scan goes no
        // further.
        EXPECT_EQ(system.Calls(test::Op::OpenRead), 1);  // b.pad is never read
        EXPECT_TRUE(fresh.DiscOneList.empty());
        EXPECT_TRUE(fresh.DiscTwoList.empty());
    }
}

// Names as the system reads them: the bytes of a PAD file's name go through the active code
// page before they reach the file system, and a short name may stand for another file.
TEST_F(ScanTest, NamesAreCheckedAsTheSystemReadsThem) {
    struct Case {
        std::string name;
        bool utf8;
        bool refused;
    } cases[] = {
        {"COM\xC2\xB9.dll", true, true},    // COM1 under UTF-8
        {"lpt\xC2\xB3", true, true},        // LPT3
        {"CON\xC2\xB9.txt", true, false},   // no device
        {"COM\xC2\xB9.dll", false, false},  // five characters under Windows-1252
        {"COM\xB9.dll", false, true},        // COM1 under Windows-1252
        {"TQ00~1.MRF", false, true},         // a short name
        {"tamsel~9.exe", true, true},
        {"readme~1", false, true},
        {"tq00~a.mrf", false, false},        // a tilde without a digit
        {"tq~.mrf", false, false},
        {"tq00.mrf~1", false, false},        // the extension is no stem
    };
    for (const Case& c : cases) {
        SCOPED_TRACE("[" + c.name + (c.utf8 ? "] UTF-8" : "] Windows-1252"));
        test::FakeSystem system;
        system.utf8CodePage = c.utf8;
        test::FakeScreens views;
        UpdateState fresh;
        fresh.InstalledVersion = "1.0";
        fresh.InstallDir = "C:\\Games\\Adventure";
        RunContext r{fresh, system, views};
        // The PAD file's own name is the same harmless one throughout; the name under test stands
        // in its header.
        system.PutFile("data\\CD_1.0\\a.pad", PadWriter().Header('P', 1, c.name, kTime));

        ScanPatchSet(r);

        EXPECT_EQ(r.Ending(), c.refused);
        // Both lists are added up because this test asks whether a name is filed at all, not on
        // which disc.
        EXPECT_EQ(fresh.DiscTwoList.size() + fresh.DiscOneList.size(), c.refused ? 0u : 1u);
        if (c.refused) {
            EXPECT_EQ(views.messages, std::vector{Error("Invalid file name in PAD file: data\\CD_1.0\\a.pad")});
        }
    }
}

// A path the system cannot take, the temporary file's name included, is refused while the
// update is prepared, not when the file has been half built.
TEST_F(ScanTest, FullPathsTooLongAreRefusedBeforeAnyChange) {
    const std::string bin = state.InstallDir + "\\Bin\\";
    const size_t room = kLongestPath - kTempSuffixLength - bin.size();
    // One below the limit, the limit itself and one above: the longest name that fits must still
    // be accepted.
    for (size_t length : {room - 1, room, room + 1}) {
        SCOPED_TRACE(length);
        test::FakeSystem system;
        test::FakeScreens views;
        UpdateState fresh;
        fresh.InstalledVersion = "1.0";
        fresh.InstallDir = state.InstallDir;
        RunContext r{fresh, system, views};
        // The extension's four characters are part of the length, and .dll sends the file to Bin,
        // the folder that room was worked out for.
        const std::string name = std::string(length - 4, 'a') + ".dll";
        system.PutFile("data\\CD_1.0\\a.pad", PadWriter().Header('P', 1, name, kTime));

        ScanPatchSet(r);

        const bool refused = length > room;
        EXPECT_EQ(r.Ending(), refused);
        if (refused) {
            EXPECT_EQ(views.messages, std::vector{Error("File name too long: " + bin + name)});
        } else {
            // A name made of repeated letters is not among the disc one names, so its record goes
            // to disc two.
            EXPECT_EQ(fresh.DiscTwoList.size(), 1u);
        }
    }
}

TEST_F(ScanTest, InstalledSize) {
    os.PutFile("C:\\Games\\Adventure\\Resources\\tq00.mrf", std::string(70000, 'r'));
    os.PutFile("C:\\Games\\Adventure\\Bin\\tamsel.exe", std::string(300, 'b'));
    os.PutFile("C:\\Games\\Adventure\\README.TXT", std::string(12, 't'));
    os.PutFile("C:\\Games\\Adventure\\tq01.mrf", std::string(50, 'w'));  // in the wrong folder
    os.PutFile("C:\\Games\\Adventure\\Bin\\held.dll", std::string(40, 'h'));
    os.Lock("C:\\Games\\Adventure\\Bin\\held.dll");
    // Files are looked for only where InstalledPath puts them: tq01.mrf lies in the game's main
    // folder instead of Resources and counts as 0. So do the locked file and the missing one. The
    // name readme.txt finds README.TXT, as letter case does not matter.
    const std::pair<const char*, int64_t> cases[] = {
        {"tq00.mrf", 70000}, {"tamsel.exe", 300}, {"readme.txt", 12}, {"tq01.mrf", 0}, {"held.dll", 0}, {"new.dll", 0},
    };
    for (const auto& [name, size] : cases) EXPECT_EQ(InstalledSize(run, name), size) << name;
    // The next seek fails, so the same file that gave 70000 above now gives 0 rather than an
    // error.
    os.FailNth(test::Op::Seek, 1);  // a size that cannot be told is no size at all
    EXPECT_EQ(InstalledSize(run, "tq00.mrf"), 0);
}

}  // namespace
}  // namespace mendlet
