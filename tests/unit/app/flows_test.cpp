#include "app/flows.h"

#include <gtest/gtest.h>
#include <sys/time.h>

#include <algorithm>
#include <functional>
#include <new>
#include <stdexcept>
#include <tuple>

#include "engine/patcher.h"
#include "format/hash_list.h"
#include "format/hashes.h"
#include "format/manifest.h"
#include "format/medium_files.h"
#include "format/signature.h"
#include "install/installation_record.h"
#include "run/error_report.h"
#include "support/fake_system.h"
#include "support/pad_writer.h"
#include "support/test_run.h"

namespace mendlet {
namespace {

using test::FakeSystem;
using test::Fault;
using test::Op;
using test::PadWriter;
using test::ShownMessage;

constexpr const char* kGame = "C:\\Games\\TQ";
const uint32_t kStamp = DosDateTime(2003, 5, 17, 14, 30, 10);

std::string Manifest(const std::string& from, const std::string& language, const std::string& to) {
    return "[update]\r\n" + from + "\r\n\r\n\r\n" + language + "\r\n\r\n\r\n" + to + "\r\n";
}

// A base installation with one game file from each disc, an update medium for it, and a
// CD-ROM drive E holding disc 1.
class World : public test::TestRun<> {
public:
    World() {
        os.AddDrive('C', DriveType::Fixed);
        os.AddDrive('E', DriveType::CdRom);
        os.MakeDirs(std::string(kGame) + "\\Resources");
        os.AddKey(kRecordKey);
        os.SetString(kRecordKey, "InstallPath", std::string(kGame) + "\\");
        os.SetString(kRecordKey, "Language", "");
        os.SetString(kRecordKey, "Version", "");
        os.SetString(kRecordKey, "Patch", "");
        os.PutFile("data.bin", Manifest("FIRST", "English", "1.02"));

        os.PutFile(Game("Resources\\tq00.mrf"), "old disc one");
        os.PutFile(Game("Resources\\tq22.mrf"), "old disc two");
        os.PutFile("data\\CD_1.0\\a.pad", PadWriter().Header('P', 12, "tq00.mrf", kStamp).Read(4, 4).Write(" one new"));
        os.PutFile("data\\CD_1.0\\b.pad", PadWriter().Header('A', 7, "tq22.mrf", kStamp).Write("two new"));
        InsertDisc(1);
    }

    FakeSystem::RegKey& Record() {
        std::string key = kRecordKey;
        for (char& c : key) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
        return os.keys.at(key);
    }

    static std::string Game(const std::string& relative) { return std::string(kGame) + "\\" + relative; }

    void InsertDisc(int disc) {
        os.ClearFolder("E:\\");
        os.PutFile(disc == 1 ? "E:\\cd01.idx" : "E:\\cd02.idx", "");
        os.PutFile("E:\\Resources\\tq00.mrf", "old disc one");
    }

    // Swaps to disc 2 when asked for it.
    void SwapOnPrompt() {
        screens.onMessage = [this](const ShownMessage& m) {
            if (m.caption == "Insert CD") InsertDisc(2);
        };
    }

    std::vector<std::string> Texts() const {
        std::vector<std::string> texts;
        for (const auto& m : screens.messages) texts.push_back(m.text);
        return texts;
    }
};

// As the program runs them: the medium checked before the notice, then the summary prepared.
void Prepare(RunContext& run) {
    StartingFlow(run);
    PreparingFlow(run);
}

constexpr const char* kSavegame =
    "Applying this update will make all current savegames useless.\nDo you wish to continue?";

TEST(PreparingFlow, RunsThatEndWithAMessage) {
    struct Case {
        const char* what;
        std::function<void(World&)> setUp;
        ShownMessage message;
    };
    auto error = [](const std::string& text) {
        return ShownMessage{Owner::Form1, text, "Error", MessageIcon::Error, MessageButtons::Ok};
    };
    const Case cases[] = {
        {"no game record", [](World& w) { w.os.keys.clear(); },
         error("Can not find Tamsel Quorridge on your computer.\nYou need to install the game in order to use this update!")},
        {"game folder gone", [](World& w) { w.os.SetString(kRecordKey, "InstallPath", "C:\\Elsewhere"); },
         error("Can not find Tamsel Quorridge on your computer.\nYou need to install the game in order to use this update!")},
        {"no manifest", [](World& w) { w.os.RemoveFile("data.bin"); },
         {Owner::Application, "Cannot open file data.bin.", "Mendlet", MessageIcon::Error, MessageButtons::Ok}},
        {"already applied", [](World& w) { w.os.SetString(kRecordKey, "Version", "1.0"); },
         error("This update has already been applied!\n")},
        {"wrong version", [](World& w) { w.os.SetString(kRecordKey, "Version", "1.01"); },
         error("This update does not work with your version of Tamsel Quorridge!\n\nUpdate works with: v1.0"
               "\nYour version:         v1.01")},
        {"wrong language", [](World& w) { w.os.SetString(kRecordKey, "Language", "German"); },
         error("This update does not work with your language of Tamsel Quorridge!\n\nUpdate works with: English"
               "\nYour language:      German")},
        {"registry error", [](World& w) { w.os.PutFile("data.bin", Manifest("OPT", "English", "1.5b"));
                                          w.Record().values.erase("patch"); },
         error("Error while accessing registry.")},
        {"unknown installed version", [](World& w) { w.os.SetString(kRecordKey, "Version", "1.02"); },
         error("Your CD's contain an unknown version of the game.\nVersion: 1.02")},
        {"game folder reached through a link", [](World& w) { w.os.MakeReparsePoint(kGame); },
         error(LinkedFolderMessage(kGame))},
        {"Bin reached through a link", [](World& w) {
             w.os.MakeDirs(World::Game("Bin"));
             w.os.MakeReparsePoint(World::Game("Bin")); },
         error(LinkedFolderMessage(World::Game("Bin")))},
        {"a version text the record could not hold", [](World& w) {
             w.os.PutFile("data.bin", Manifest("FIRST", "English", std::string(1024, '9'))); },
         {Owner::Application, "Cannot use file data.bin: its version text is too long.", "Mendlet", MessageIcon::Error,
          MessageButtons::Ok}},
        {"too little free space", [](World& w) {
             w.os.PutFile("data\\CD_1.0\\a.pad", PadWriter().Header('P', 3000000, "tq00.mrf", kStamp));
             w.os.drives[0].freeBytes = 5; },
         error("Not enough free space on drive C:\\\nThis update requires at least 3 MB of free space.")},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        World w;
        c.setUp(w);
        Prepare(w.run);
        ASSERT_EQ(w.screens.messages.size(), 1u) << testing::PrintToString(w.Texts());
        EXPECT_EQ(w.screens.messages[0], c.message);
        EXPECT_TRUE(w.run.Ending());
        EXPECT_EQ(w.screens.closes, 1);
        EXPECT_EQ(w.screens.summary.status.text, "");  // no summary
        EXPECT_EQ(w.os.FileBytes(World::Game("Resources\\tq00.mrf")), "old disc one");
    }
}

TEST(PreparingFlow, MissingManifestTouchesNoRecordValue) {
    World w;
    w.Record().values.clear();
    w.os.SetString(kRecordKey, "InstallPath", kGame);
    w.os.RemoveFile("data.bin");
    Prepare(w.run);
    EXPECT_EQ(w.Record().values.size(), 1u);
    EXPECT_EQ(w.state.ToVersion, " - Error -");
}

TEST(PreparingFlow, CaptionFollowsTheManifest) {
    struct Case { std::string from; std::string to; std::string caption; };
    const Case cases[] = {
        {"OPT", "1.5b", "1.5b Update"},
        {"opt", "1.5b", "Update v1.5b"},
        {"FIRST", "1.02", "Update v1.02"},
    };
    for (const auto& c : cases) {
        World w;
        w.os.PutFile("data.bin", Manifest(c.from, "English", c.to));
        w.os.SetString(kRecordKey, "Patch", "opt");  // so that "opt" as a version text is accepted
        Prepare(w.run);
        EXPECT_EQ(w.screens.summary.caption, c.caption) << c.from;
    }
}

TEST(PreparingFlow, BaseInstallationIsAskedAboutSavedGames) {
    for (MessageAnswer answer : {MessageAnswer::Yes, MessageAnswer::No}) {
        World w;
        w.screens.answers = {answer};
        Prepare(w.run);
        ASSERT_EQ(w.screens.messages.size(), 1u);
        EXPECT_EQ(w.screens.messages[0], (ShownMessage{Owner::Form1, kSavegame, "Warning", MessageIcon::Warning,
                                                  MessageButtons::YesNo}));
        EXPECT_EQ(w.run.Ending(), answer == MessageAnswer::No);
        EXPECT_EQ(w.screens.summary.caption, "Update v1.02");
        EXPECT_EQ(w.screens.summary.status.ReadLine(1), "* This update requires Tamsel Quorridge CD# 1 & 2.");
        // Nothing but the values the gate may create has changed.
        EXPECT_EQ(w.os.FileBytes(World::Game("Resources\\tq00.mrf")), "old disc one");
        EXPECT_EQ(w.os.StringValue(kRecordKey, "Patch"), "");
    }
}

TEST(PreparingFlow, NoQuestionOnceAnUpdateWasApplied) {
    World w;
    w.os.PutFile("data.bin", Manifest("1.1", "English", "1.2"));
    w.os.SetString(kRecordKey, "Version", "1.0");
    w.os.SetString(kRecordKey, "Patch", "1.1");
    Prepare(w.run);
    EXPECT_TRUE(w.screens.messages.empty()) << testing::PrintToString(w.Texts());
    EXPECT_FALSE(w.run.Ending());
}

TEST(PreparingFlow, EmptyPadFolderReachesTheSummary) {
    World w;
    w.os.ClearFolder("data\\CD_1.0");
    w.screens.answers = {MessageAnswer::Yes};
    Prepare(w.run);
    EXPECT_FALSE(w.run.Ending());
    EXPECT_EQ(w.screens.summary.status.ReadLine(1), "* This update requires Tamsel Quorridge CD# .");
}

TEST(PreparingFlow, UnreadablePadFileEndsTheRunBeforeTheSummary) {
    World w;
    w.os.Lock("data\\CD_1.0\\b.pad");
    Prepare(w.run);
    EXPECT_EQ(w.Texts(), (std::vector<std::string>{
                             "Error opening file: data\\CD_1.0\\b.pad\nProgram will be terminated without any changes done!"}));
    EXPECT_TRUE(w.run.Ending());
    EXPECT_EQ(w.run.CurrentPhase(), Phase::Preparing);
}

// Prepares a world up to the summary, then applies it.
void Apply(World& w) {
    Prepare(w.run);
    ASSERT_FALSE(w.run.Ending());
    w.screens.messages.clear();
    ApplyingFlow(w.run);
}

TEST(ApplyingFlow, WholeTwoDiscUpdateWithOneDrive) {
    World w;
    w.SwapOnPrompt();
    Apply(w);
    EXPECT_EQ(w.Texts(), std::vector<std::string>{"Please Insert Tamsel Quorridge CD# 2"});
    EXPECT_EQ(w.os.FileBytes(World::Game("Resources\\tq00.mrf")), "disc one new");
    EXPECT_EQ(w.os.FileBytes(World::Game("Resources\\tq22.mrf")), "two new");
    EXPECT_EQ(w.os.LastWriteDos(World::Game("Resources\\tq22.mrf")), kStamp);
    EXPECT_EQ(w.os.StringValue(kRecordKey, "Patch"), "1.02");
    EXPECT_EQ(w.os.StringValue(kRecordKey, "Version"), "1.0");
    EXPECT_EQ(w.os.StringValue(kRecordKey, "Language"), "English");
    const auto& p = w.screens.progress;
    EXPECT_FALSE(w.screens.summary.enabled);
    EXPECT_TRUE(p.shown);
    EXPECT_EQ(p.caption, "Processing:");
    EXPECT_EQ(p.fileLabel, "Done!");
    EXPECT_EQ(p.position, 100u);
    EXPECT_TRUE(p.okVisible);
    EXPECT_FALSE(w.run.Ending());
    auto registry = std::find(p.log.begin(), p.log.end(), "file:Updating registry...");
    EXPECT_NE(registry, p.log.end());
    EXPECT_LT(std::find(p.log.begin(), p.log.end(), "file:tq22.mrf"), registry);
}

TEST(ApplyingFlow, OptionalUpdateWritesNoRecordValue) {
    for (std::string from : {"OPT", "opt"}) {
        World w;
        w.os.PutFile("data.bin", Manifest(from, "English", "1.5b"));
        w.os.SetString(kRecordKey, "Version", "1.0");
        w.os.SetString(kRecordKey, "Patch", "opt");
        w.SwapOnPrompt();
        Apply(w);
        bool optional = from == "OPT";
        EXPECT_EQ(w.os.StringValue(kRecordKey, "Patch"), optional ? "opt" : "1.5b") << from;
        const auto& log = w.screens.progress.log;
        EXPECT_EQ(std::count(log.begin(), log.end(), "file:Updating registry..."), optional ? 0 : 1) << from;
        EXPECT_EQ(w.screens.progress.fileLabel, "Done!");
    }
}

TEST(ApplyingFlow, FailedFirstRecordStopsEverything) {
    World w;
    w.os.ClearFolder("E:\\Resources");  // the source of the first disc-1 record is missing
    w.SwapOnPrompt();
    Apply(w);
    ASSERT_EQ(w.screens.messages.size(), 1u);
    EXPECT_EQ(w.screens.messages[0].text,
              "Error opening file: E:\\Resources\\tq00.mrf\nProgram will be terminated without any changes done!");
    EXPECT_EQ(w.screens.messages[0].owner, Owner::Form2);
    EXPECT_TRUE(w.run.Ending());
    EXPECT_EQ(w.os.FileBytes(World::Game("Resources\\tq22.mrf")), "old disc two");
    EXPECT_EQ(w.os.StringValue(kRecordKey, "Patch"), "");
    EXPECT_NE(w.screens.progress.fileLabel, "Done!");
    EXPECT_FALSE(w.screens.progress.okVisible);
}

TEST(ApplyingFlow, RunEndedAtTheSecondDiscKeepsTheFirstDiscsFiles) {
    struct Case {
        const char* what;
        MessageAnswer answer;  // to the disc prompt
        bool endedOutside;     // the main window is closed from the taskbar while the prompt is open
    };
    const Case cases[] = {
        {"Cancel at the prompt", MessageAnswer::Cancel, false},
        // Answering OK afterwards must not patch anything more nor write the record.
        {"ended from outside, then OK", MessageAnswer::Ok, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        World w;
        w.screens.answers = {MessageAnswer::Yes, c.answer};  // saved games, then the disc prompt
        w.screens.onMessage = [&](const ShownMessage& m) {
            if (m.caption != "Insert CD" || !c.endedOutside) return;
            w.InsertDisc(2);
            w.run.EndRun();
        };
        Apply(w);
        // A cancel after a change says what it leaves; a window closed from outside shows nothing more.
        std::vector<std::string> texts = {"Please Insert Tamsel Quorridge CD# 2"};
        if (!c.endedOutside) texts.push_back("The update was cancelled." + std::string(kIncompleteUpdate));
        EXPECT_EQ(w.Texts(), texts);
        EXPECT_TRUE(w.run.Ending());
        EXPECT_EQ(w.os.FileBytes(World::Game("Resources\\tq00.mrf")), "disc one new");
        EXPECT_EQ(w.os.FileBytes(World::Game("Resources\\tq22.mrf")), "old disc two");
        EXPECT_EQ(w.os.StringValue(kRecordKey, "Patch"), "");
        EXPECT_NE(w.screens.progress.fileLabel, "Done!");
    }
}

// Every game file is new, the record old: the message says the update is incomplete.
TEST(ApplyingFlow, FailedRecordWriteEndsWithoutDone) {
    World w;
    w.SwapOnPrompt();
    Prepare(w.run);
    w.screens.messages.clear();
    w.Record().writable = false;
    ApplyingFlow(w.run);
    EXPECT_EQ(w.screens.messages.back(),
              (ShownMessage{Owner::Form2,
                            "Error while accessing registry.\nThe update is incomplete: run it again to complete it.",
                            "Error", MessageIcon::Error, MessageButtons::Ok}));
    EXPECT_TRUE(w.run.Ending());
    EXPECT_NE(w.screens.progress.fileLabel, "Done!");
    EXPECT_FALSE(w.screens.progress.okVisible);
    EXPECT_EQ(w.os.FileBytes(World::Game("Resources\\tq22.mrf")), "two new");
}

// The summary's OK pressed before the summary has been prepared (a double click whose second
// click lands on it as it appears) does nothing: above all it writes no record from an empty
// state, which would overwrite the installation's Patch with nothing.
TEST(ApplyingFlow, OkBeforeTheSummaryIsPreparedDoesNothing) {
    World w;
    w.os.SetString(kRecordKey, "Patch", "1.01");
    ApplyingFlow(w.run);
    EXPECT_TRUE(w.screens.messages.empty());
    EXPECT_FALSE(w.run.Ending());
    EXPECT_FALSE(w.screens.progress.shown);
    EXPECT_TRUE(w.screens.summary.enabled);
    EXPECT_EQ(w.os.StringValue(kRecordKey, "Patch"), "1.01");
    EXPECT_EQ(w.os.FileBytes(World::Game("Resources\\tq00.mrf")), "old disc one");
}

TEST(ApplyingFlow, EmptyPadFolderGoesStraightToTheRecord) {
    World w;
    w.os.ClearFolder("data\\CD_1.0");
    Apply(w);
    EXPECT_TRUE(w.screens.messages.empty());
    EXPECT_EQ(w.os.StringValue(kRecordKey, "Patch"), "1.02");
    EXPECT_EQ(w.screens.progress.fileLabel, "Done!");
}

// --- What real machines do to a run ---

const std::string kIncomplete = "\nThe update is incomplete: run it again to complete it.";

// A second run of the program over the same machine, after the first one ended.
bool RunAgain(World& w) {
    UpdateState state;
    w.screens.NewRun();
    RunContext again{state, w.os, w.screens};
    w.screens.messages.clear();
    w.InsertDisc(1);
    w.SwapOnPrompt();
    Prepare(again);
    if (again.Ending()) return false;
    ApplyingFlow(again);
    return !again.Ending() && w.screens.progress.fileLabel == "Done!";
}

// Every file of the game as the update leaves it, and nothing else beside them.
void ExpectUpdated(World& w) {
    EXPECT_EQ(w.os.FileBytes(World::Game("Resources\\tq00.mrf")), "disc one new");
    EXPECT_EQ(w.os.FileBytes(World::Game("Resources\\tq22.mrf")), "two new");
    EXPECT_EQ(w.os.FolderNames(World::Game("Resources")), (std::vector<std::string>{"tq00.mrf", "tq22.mrf"}));
    EXPECT_EQ(w.os.StringValue(kRecordKey, "Patch"), "1.02");
}

void ExpectUntouched(World& w) {
    EXPECT_EQ(w.os.FileBytes(World::Game("Resources\\tq00.mrf")), "old disc one");
    EXPECT_EQ(w.os.FileBytes(World::Game("Resources\\tq22.mrf")), "old disc two");
    EXPECT_EQ(w.os.FolderNames(World::Game("Resources")), (std::vector<std::string>{"tq00.mrf", "tq22.mrf"}));
    EXPECT_EQ(w.os.StringValue(kRecordKey, "Patch"), "");
}

TEST(ApplyingFlow, FilesInUseAreAskedAboutBeforeAnyChange) {
    const std::string held = World::Game("Resources\\tq22.mrf");
    const std::string box = "Another program is using this game file:\n" + held +
                            "\nIt is used by: Tamsel Quorridge\n\nClose that program, then choose Retry."
                            "\nCancel ends the update without any changes.";
    struct Case {
        const char* what;
        uint32_t error;     // what the system says of the held file
        int retries;        // Retry this often, the file held throughout, then...
        bool letGo;         // ...the other program lets go before the last Retry (else: Cancel)
        int boxes;          // "File in use" boxes shown
    };
    const Case cases[] = {
        {"cancelled at once", kErrorSharingViolation, 0, false, 1},
        {"a locked part counts as in use", kErrorLockViolation, 0, false, 1},
        {"retried while still held, then cancelled", kErrorSharingViolation, 2, false, 3},
        {"retried after the game was closed", kErrorSharingViolation, 1, true, 2},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        World w;
        w.SwapOnPrompt();
        w.os.Lock(held);
        w.os.lockError = c.error;
        w.os.holders[held] = {"Tamsel Quorridge"};
        int asked = 0;
        w.screens.onMessage = [&](const ShownMessage& m) {
            if (m.caption == "Insert CD") w.InsertDisc(2);
            if (m.caption != "File in use") return;
            EXPECT_EQ(m, (ShownMessage{Owner::Form2, box, "File in use", MessageIcon::Warning,
                                       MessageButtons::RetryCancel}));
            EXPECT_EQ(w.os.FileBytes(World::Game("Resources\\tq00.mrf")), "old disc one");  // nothing changed yet
            if (++asked == c.retries + 1 && c.letGo) w.os.Unlock(held);
        };
        Prepare(w.run);
        w.screens.answers.clear();
        for (int i = 0; i < c.retries; ++i) w.screens.answers.push_back(MessageAnswer::Retry);
        w.screens.answers.push_back(c.letGo ? MessageAnswer::Retry : MessageAnswer::Cancel);
        ApplyingFlow(w.run);
        EXPECT_EQ(asked, c.boxes);
        if (c.letGo) {
            ExpectUpdated(w);
            EXPECT_EQ(w.screens.progress.fileLabel, "Done!");
        } else {
            EXPECT_TRUE(w.run.Ending());
            ExpectUntouched(w);
        }
    }
}

TEST(ApplyingFlow, FilesThatCannotBeWrittenForOtherReasonsAreNotAskedAbout) {
    World w;
    w.SwapOnPrompt();
    w.os.Lock(World::Game("Resources\\tq22.mrf"));
    w.os.lockError = kErrorAccessDenied;
    Apply(w);
    EXPECT_EQ(w.Texts(), (std::vector<std::string>{"Please Insert Tamsel Quorridge CD# 2",
                                                   "Error writing file: " + World::Game("Resources\\tq22.mrf") +
                                                       kIncomplete}));
    EXPECT_TRUE(w.os.pauses.empty());
}

// A scanner holds a new file for a moment: one pause, then the replace goes through.
TEST(ApplyingFlow, AFileHeldForAMomentIsTriedAgainAfterAPause) {
    World w;
    w.SwapOnPrompt();
    w.os.faultError = kErrorSharingViolation;
    w.os.FailNth(Op::Replace, 1);
    Apply(w);
    EXPECT_EQ(w.os.pauses, std::vector<uint32_t>{1000});
    EXPECT_EQ(w.Texts(), std::vector<std::string>{"Please Insert Tamsel Quorridge CD# 2"});
    ExpectUpdated(w);
}

TEST(ApplyingFlow, AFileHeldDuringTheRunIsAskedAboutAndARunAgainCompletes) {
    for (bool retry : {true, false}) {
        SCOPED_TRACE(retry ? "Retry" : "Cancel");
        World w;
        w.SwapOnPrompt();
        Prepare(w.run);
        w.screens.messages.clear();
        // The disc-2 file is taken by another program once disc 1's file is in place.
        bool held = true;
        w.os.faultError = kErrorSharingViolation;
        w.os.fault = [&](Op op, const std::string& subject) {
            return op == Op::Replace && held && subject.find("tq22") != std::string::npos ? Fault::Fail : Fault::None;
        };
        w.screens.answers = {MessageAnswer::Ok, retry ? MessageAnswer::Retry : MessageAnswer::Cancel};
        w.screens.onMessage = [&](const ShownMessage& m) {
            if (m.caption == "Insert CD") w.InsertDisc(2);
            if (m.caption == "File in use" && retry) held = false;
        };
        ApplyingFlow(w.run);
        ASSERT_EQ(w.screens.messages.size(), 2u);
        EXPECT_EQ(w.screens.messages[1].caption, "File in use");
        EXPECT_NE(w.screens.messages[1].text.find("Cancel leaves the update incomplete: run it again to complete it."),
                  std::string::npos);
        EXPECT_EQ(w.os.pauses, std::vector<uint32_t>{1000});
        if (retry) {
            ExpectUpdated(w);
            continue;
        }
        // Cancelled: no further box; disc 1's file is new, disc 2's old, nothing else left.
        EXPECT_TRUE(w.run.Ending());
        EXPECT_EQ(w.os.FileBytes(World::Game("Resources\\tq00.mrf")), "disc one new");
        EXPECT_EQ(w.os.FileBytes(World::Game("Resources\\tq22.mrf")), "old disc two");
        EXPECT_EQ(w.os.FolderNames(World::Game("Resources")), (std::vector<std::string>{"tq00.mrf", "tq22.mrf"}));
        EXPECT_EQ(w.os.StringValue(kRecordKey, "Patch"), "");
        w.os.fault = nullptr;
        w.screens.onMessage = nullptr;
        EXPECT_TRUE(RunAgain(w));
        ExpectUpdated(w);
    }
}

// The game started again after the check: moving the new file over one that is held open is
// refused as access denied, which is looked into and met with the same pause and question.
TEST(ApplyingFlow, AGameFileTakenAfterTheCheckIsAskedAbout) {
    World w;
    w.SwapOnPrompt();
    Prepare(w.run);
    w.screens.messages.clear();
    const std::string held = World::Game("Resources\\tq22.mrf");
    w.screens.onMessage = [&](const ShownMessage& m) {
        if (m.caption == "Insert CD") {
            w.InsertDisc(2);
            w.os.Lock(held);  // the game is started while the player changes discs
        }
        if (m.caption == "File in use") w.os.Unlock(held);
    };
    w.screens.answers = {MessageAnswer::Ok, MessageAnswer::Retry};
    ApplyingFlow(w.run);
    EXPECT_EQ(w.os.pauses, std::vector<uint32_t>{1000});
    ASSERT_EQ(w.screens.messages.size(), 2u);
    EXPECT_EQ(w.screens.messages[1].caption, "File in use");
    ExpectUpdated(w);
}

// The first failure after a game file was replaced says so; a second run completes the update
// from the discs.
TEST(ApplyingFlow, AFailureAfterAChangeSaysTheUpdateIsIncomplete) {
    struct Case {
        const char* what;
        std::function<void(World&)> breakIt;
        std::string message;
    };
    const std::string tq22 = World::Game("Resources\\tq22.mrf");
    // Fails that operation on disc 2's file, once disc 1's is in place.
    auto failOn = [](Op op, uint32_t error) {
        return [op, error](World& w) {
            w.os.faultError = error;
            w.os.fault = [op](Op o, const std::string& subject) {
                return o == op && subject.find("tq22") != std::string::npos ? Fault::Fail : Fault::None;
            };
        };
    };
    const Case cases[] = {
        {"a damaged PAD file", [](World& w) { w.os.PutFile("data\\CD_1.0\\b.pad", PadWriter().Header('A', 7, "tq22.mrf", kStamp).Write("two")); },
         "Error reading file: data\\CD_1.0\\b.pad" + kIncomplete},
        {"the disk fills up", failOn(Op::Write, kErrorDiskFull), "Error writing file: " + tq22 + kIncomplete},
        {"the new file cannot be flushed", failOn(Op::Flush, kErrorAccessDenied),
         "Error writing file: " + tq22 + kIncomplete},
        {"the record cannot be written", [](World& w) { w.Record().writable = false; },
         "Error while accessing registry." + kIncomplete},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        World w;
        w.SwapOnPrompt();
        const std::string pad = *w.os.FileBytes("data\\CD_1.0\\b.pad");
        c.breakIt(w);  // the PAD file as the scan finds it: what it reads is what is applied
        Prepare(w.run);
        w.screens.messages.clear();
        ApplyingFlow(w.run);
        ASSERT_FALSE(w.screens.messages.empty());
        EXPECT_EQ(w.screens.messages.back().text, c.message);
        EXPECT_TRUE(w.run.Ending());
        EXPECT_EQ(w.os.StringValue(kRecordKey, "Patch"), "");
        EXPECT_EQ(w.os.FolderNames(World::Game("Resources")), (std::vector<std::string>{"tq00.mrf", "tq22.mrf"}));

        w.os.ClearFaults();
        w.Record().writable = true;
        w.os.PutFile("data\\CD_1.0\\b.pad", pad);
        EXPECT_TRUE(RunAgain(w));
        ExpectUpdated(w);
    }
}

// Out of memory, or any other exception, while a file is made: the run ends with the truth, and
// the half-made file is gone.
TEST(ApplyingFlow, AnExceptionEndsTheRunTruthfullyAndLeavesNoTemporaryFile) {
    struct Case {
        const char* what;
        const char* file;  // written when the exception comes
        std::function<void()> raise;
        std::string message;
    };
    const std::string head = "An unexpected error stopped the update: ";
    const Case cases[] = {
        {"out of memory in the first file", "tq00", [] { throw std::bad_alloc(); },
         head + "out of memory.\nProgram will be terminated without any changes done!"},
        {"out of memory in the second file", "tq22", [] { throw std::bad_alloc(); },
         head + "out of memory." + kIncomplete},
        {"another exception", "tq22", [] { throw std::runtime_error("broken"); }, head + "broken" + kIncomplete},
        {"not even an exception", "tq22", [] { throw 42; }, head + "unknown error." + kIncomplete},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        World w;
        w.SwapOnPrompt();
        Prepare(w.run);
        w.screens.messages.clear();
        w.os.fault = [&c](Op op, const std::string& subject) {
            if (op == Op::Write && subject.find(c.file) != std::string::npos) c.raise();
            return Fault::None;
        };
        ApplyingFlow(w.run);
        ASSERT_FALSE(w.screens.messages.empty());
        EXPECT_EQ(w.screens.messages.back().text, c.message);
        EXPECT_EQ(w.screens.messages.back().caption, "Error");
        EXPECT_TRUE(w.run.Ending());
        EXPECT_EQ(w.screens.progress.fileLabel == "Done!", false);
        EXPECT_EQ(w.os.FolderNames(World::Game("Resources")), (std::vector<std::string>{"tq00.mrf", "tq22.mrf"}));
        EXPECT_EQ(w.os.StringValue(kRecordKey, "Patch"), "");
        EXPECT_EQ(w.os.FileBytes(World::Game("Resources\\tq22.mrf")), "old disc two");

        w.os.ClearFaults();
        EXPECT_TRUE(RunAgain(w));
        ExpectUpdated(w);
    }
}

// --- A medium with a hash list ---

std::span<const uint8_t> Bytes(const std::string& text) {
    return {reinterpret_cast<const uint8_t*>(text.data()), text.size()};
}

// The list of the world's medium as mendlet-pack wrote it before lists named the old copies
// whole: a.pad makes tq00.mrf from disc 1's old copy, b.pad makes tq22.mrf from disc 2's, both
// read from the discs.
HashList ListOf(World& w) {
    const std::string a = "data\\CD_1.0\\a.pad", b = "data\\CD_1.0\\b.pad";
    HashList list;
    list.Version = kBindingHashListVersion;
    list.FromVersion = "FIRST";
    list.UpdateLanguage = "English";
    list.ToVersion = "1.02";
    list.Controls = {{kManifestFile, 0, HashHex(Bytes(*w.os.FileBytes(kManifestFile)))},
                     {kNoticeFile, 0, HashHex(Bytes(*w.os.FileBytes(kNoticeFile)))}};
    list.Pads = {{a, 0, HashHex(Bytes(*w.os.FileBytes(a))), 'P', 12, kStamp, "tq00.mrf"},
                 {b, 0, HashHex(Bytes(*w.os.FileBytes(b))), 'P', 7, kStamp, "tq22.mrf"}};
    list.Produced = {{a, 12, PieceHash(Bytes("disc one new"))}, {b, 7, PieceHash(Bytes("two new"))}};
    list.Sources = {{a, 12, FingerprintBytes(Bytes("old disc one"))}, {b, 12, FingerprintBytes(Bytes("old disc two"))}};
    return list;
}

// Disc 2 carries the old copy that b.pad reads.
void ListedWorld(World& w) {
    w.os.PutFile(kNoticeFile, "The update to 1.02.\r\n");
    w.os.PutFile("data\\CD_1.0\\b.pad", PadWriter().Header('P', 7, "tq22.mrf", kStamp).Read(9, 3).Write(" new"));
    w.screens.onMessage = [&w](const ShownMessage& m) {
        if (m.caption != "Insert CD") return;
        w.InsertDisc(2);
        w.os.PutFile("E:\\Resources\\tq22.mrf", "old disc two");
    };
}

TEST(ApplyingFlow, AListedMediumAppliesAsAnUnlistedOne) {
    World w;
    ListedWorld(w);
    w.os.PutFile(kHashListPath, FormatHashList(ListOf(w)));
    Apply(w);
    EXPECT_EQ(w.Texts(), std::vector<std::string>{"Please Insert Tamsel Quorridge CD# 2"});
    EXPECT_EQ(w.screens.progress.fileLabel, "Done!");
    EXPECT_EQ(w.os.FileBytes(World::Game("Resources\\tq22.mrf")), "two new");
    ExpectUpdated(w);
}

// --- A list that names every old copy whole: the installed game stands for the discs ---

// The world's list as mendlet-pack writes it now, each old copy by its fingerprint and its
// piece hash too; the installed game holds both old copies.
void WholeListedWorld(World& w) {
    ListedWorld(w);
    HashList list = ListOf(w);
    list.Version = kHashListVersion;
    list.Sources[0].WholeHash = PieceHash(Bytes("old disc one"));
    list.Sources[1].WholeHash = PieceHash(Bytes("old disc two"));
    w.os.PutFile(kHashListPath, FormatHashList(list));
    w.os.ClearFolder("E:\\");  // the discs are in their box
    w.screens.onMessage = [&w](const ShownMessage& m) {
        if (m.caption != "Insert CD") return;
        w.InsertDisc(m.text.back() - '0');
        w.os.PutFile("E:\\Resources\\tq22.mrf", "old disc two");
    };
}

// The highlighted runs of the summary, as text.
std::vector<std::string> Highlighted(const test::FakeStatus& status) {
    std::vector<std::string> runs;
    for (const auto& [start, length] : status.Runs(kNavy)) runs.push_back(status.text.substr(start, length));
    return runs;
}

TEST(ApplyingFlow, AnIntactGameUpdatesWithoutAnyDisc) {
    for (const bool drive : {true, false}) {
        SCOPED_TRACE(drive ? "the CD drive empty" : "no CD drive at all");
        World w;
        WholeListedWorld(w);
        if (!drive) std::erase_if(w.os.drives, [](const test::FakeDrive& d) { return d.type == DriveType::CdRom; });
        Prepare(w.run);
        ASSERT_FALSE(w.run.Ending());
        test::FakeStatus& status = w.screens.summary.status;
        EXPECT_EQ(status.ReadLine(1), "* This update requires no Tamsel Quorridge CD.");
        EXPECT_EQ(status.ReadLine(4), "No CD is needed: your game already holds every file this update starts from.");
        const std::vector<std::string> runs = Highlighted(status);
        EXPECT_NE(std::find(runs.begin(), runs.end(), "no Tamsel Quorridge CD."), runs.end());
        EXPECT_NE(std::find(runs.begin(), runs.end(), "No CD"), runs.end());

        w.screens.messages.clear();
        ApplyingFlow(w.run);
        EXPECT_EQ(w.Texts(), std::vector<std::string>{});  // no disc asked for, no error
        EXPECT_EQ(w.screens.progress.fileLabel, "Done!");
        ExpectUpdated(w);
    }
}

TEST(ApplyingFlow, OnlyTheDiscTheInstalledGameCannotServeIsAskedFor) {
    World w;
    WholeListedWorld(w);
    w.os.PutFile(World::Game("Resources\\tq22.mrf"), "old disc 2wo");  // changed by the player
    Prepare(w.run);
    ASSERT_FALSE(w.run.Ending());
    EXPECT_EQ(w.screens.summary.status.ReadLine(1), "* This update requires Tamsel Quorridge CD# 2.");
    EXPECT_EQ(w.screens.summary.status.ReadLine(4), "Please insert Tamsel Quorridge CD# 2.");
    w.screens.messages.clear();
    ApplyingFlow(w.run);
    EXPECT_EQ(w.Texts(), std::vector<std::string>{"Please Insert Tamsel Quorridge CD# 2"});
    ExpectUpdated(w);
}

// The installed file is checked while preparing, and read again when its new file is made: what
// another user writes there in between never reaches the game, and the record is made from the
// disc, which is asked for then.
TEST(ApplyingFlow, AnInstalledOldCopyChangedAfterItsCheckGivesWayToTheDisc) {
    const std::string tq00 = World::Game("Resources\\tq00.mrf");
    // a.pad reads "disc" from the old copy's bytes 4 to 7.
    const std::pair<const char*, std::string> changes[] = {
        {"written where it is read", "old dusc one"}, {"cut short", "old di"}, {"swapped for another file", "another one"}};
    for (const auto& [what, bytes] : changes) {
        SCOPED_TRACE(what);
        World w;
        WholeListedWorld(w);
        Prepare(w.run);
        ASSERT_FALSE(w.run.Ending());
        EXPECT_EQ(w.screens.summary.status.ReadLine(1), "* This update requires no Tamsel Quorridge CD.");
        // The second read of tq00.mrf in this run is the one its new file is made from.
        int reads = 0;
        w.os.fault = [&, changed = bytes](Op op, const std::string& subject) {
            if (op == Op::OpenRead && subject == tq00 && ++reads == 2) w.os.PutFile(tq00, changed);
            return Fault::None;
        };
        w.screens.messages.clear();
        ApplyingFlow(w.run);
        EXPECT_EQ(w.Texts(), std::vector<std::string>{"Please Insert Tamsel Quorridge CD# 1"});
        EXPECT_EQ(w.screens.progress.fileLabel, "Done!");
        ExpectUpdated(w);
    }
}

// The player's answer when the disc is asked for after all: Cancel leaves the file as it was.
TEST(ApplyingFlow, TheDiscAskedForAfterAllCanBeDeclined) {
    const std::string tq00 = World::Game("Resources\\tq00.mrf");
    World w;
    WholeListedWorld(w);
    Prepare(w.run);
    w.os.fault = [&, reads = 0](Op op, const std::string& subject) mutable {
        if (op == Op::OpenRead && subject == tq00 && ++reads == 2) w.os.PutFile(tq00, "old dusc one");
        return Fault::None;
    };
    w.screens.onMessage = nullptr;
    w.screens.answers = {MessageAnswer::Cancel};
    w.screens.messages.clear();
    ApplyingFlow(w.run);
    EXPECT_EQ(w.Texts(), std::vector<std::string>{"Please Insert Tamsel Quorridge CD# 1"});
    EXPECT_TRUE(w.run.Ending());
    EXPECT_EQ(w.os.FileBytes(tq00), "old dusc one");
    EXPECT_EQ(w.os.FolderNames(World::Game("Resources")), (std::vector<std::string>{"tq00.mrf", "tq22.mrf"}));
    EXPECT_EQ(w.os.StringValue(kRecordKey, "Patch"), "");
}

// Each fault of the medium or the discs is caught at its moment: the PAD files before the
// summary, a disc before the first change made from it, a new file before it takes the old
// one's place. The game files and the record are as the message says.
TEST(ApplyingFlow, AListedMediumRefusesWhatDiffersFromTheList) {
    const std::string noChanges = kNoChangesDone;
    const std::string changed = "This file of the update is missing, damaged or changed: ";
    const std::string altered = changed + "data\\CD_1.0\\";
    enum When { Starting, Preparing, Applying };
    struct Case {
        const char* what;
        std::function<void(World&, HashList&)> spoil;  // after the world, before the list is written
        When when;
        std::string message;
        bool discOneDone;  // tq00.mrf is new
    };
    const Case cases[] = {
        {"a changed PAD file",
         [](World& w, HashList&) {
             w.os.PutFile("data\\CD_1.0\\a.pad", PadWriter().Header('P', 12, "tq00.mrf", kStamp).Read(4, 4).Write(" one NEW"));
         },
         Preparing, altered + "a.pad" + noChanges, false},
        {"a PAD file the list does not know",
         [](World& w, HashList&) { w.os.PutFile("data\\CD_1.0\\c.pad", PadWriter().Header('D', 0, "tq05.mrf", kStamp)); },
         Preparing, altered + "c.pad" + noChanges, false},
        {"a listed PAD file taken away",
         [](World& w, HashList&) { w.os.RemoveFile("data\\CD_1.0\\b.pad"); },
         Preparing, altered + "b.pad" + noChanges, false},
        {"no entry for the file a PAD file makes",
         [](World&, HashList& list) { list.Produced.pop_back(); },
         Preparing, altered + "b.pad" + noChanges, false},
        {"a damaged list",
         [](World& w, HashList&) { w.os.PutFile(kHashListPath, "mendlet-hashes 3\r\npad 00 a.pad\r\n"); },
         Starting, "Error reading file: data\\hashes.txt" + noChanges, false},
        {"a changed manifest",
         [](World& w, HashList&) { w.os.PutFile(kManifestFile, Manifest("FIRST", "English", "9.99")); },
         Starting, changed + "data.bin" + noChanges, false},
        {"a changed notice",
         [](World& w, HashList&) { w.os.PutFile(kNoticeFile, "Visit a planted site.\r\n"); },
         Starting, changed + "data\\Update.txt" + noChanges, false},
        {"a manifest unlike the list's header",
         [](World&, HashList& list) { list.ToVersion = "9.99"; },
         Starting, changed + "data.bin" + noChanges, false},
        // The genuine bytes, listed as making another file: the header is what the run acts on.
        {"a header unlike its entry",
         [](World&, HashList& list) { list.Pads[1].TargetName = "tq05.mrf"; },
         Preparing, altered + "b.pad" + noChanges, false},
        {"a kind unlike its entry",
         [](World&, HashList& list) { list.Pads[0].Kind = 'D'; },
         Preparing, altered + "a.pad" + noChanges, false},
        {"a new file larger than its header says",
         [](World&, HashList& list) { list.Produced[1].Size = 8; },
         Preparing, altered + "b.pad" + noChanges, false},
        {"a wrong first disc",
         [](World& w, HashList&) { w.os.PutFile("E:\\Resources\\tq00.mrf", "old disk one"); },
         Applying,
         "The disc in drive E:\\ is not the one this update was made for, or it is damaged:\nE:\\Resources\\tq00.mrf" +
             noChanges,
         false},
        {"a wrong second disc, after the first disc's files",
         [](World&, HashList& list) { list.Sources[1].Hash = FingerprintBytes(Bytes("old disc 2")); },
         Applying,
         "The disc in drive E:\\ is not the one this update was made for, or it is damaged:\nE:\\Resources\\tq22.mrf" +
             kIncomplete,
         true},
        // The disc passes its fingerprint (the list was made from this very copy), but one byte
        // differs from the copy the update was made from.
        {"one byte of an old copy",
         [](World& w, HashList& list) {
             w.os.PutFile("E:\\Resources\\tq00.mrf", "old Disc one");
             list.Sources[0].Hash = FingerprintBytes(Bytes("old Disc one"));
         },
         Applying, "The new file does not match the update: " + World::Game("Resources\\tq00.mrf") + noChanges, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        World w;
        ListedWorld(w);
        HashList list = ListOf(w);
        w.os.PutFile(kHashListPath, FormatHashList(list));
        c.spoil(w, list);
        if (std::string(c.what) != "a damaged list") w.os.PutFile(kHashListPath, FormatHashList(list));

        StartingFlow(w.run);
        EXPECT_EQ(w.run.Ending(), c.when == Starting);
        PreparingFlow(w.run);
        EXPECT_EQ(w.run.Ending(), c.when != Applying);
        if (c.when == Applying) {
            w.screens.messages.clear();
            ApplyingFlow(w.run);
        }
        ASSERT_FALSE(w.screens.messages.empty());
        EXPECT_EQ(w.screens.messages.back().text, c.message);
        const Owner owners[] = {Owner::Application, Owner::Form1, Owner::Form2};
        EXPECT_EQ(w.screens.messages.back().owner, owners[c.when]);
        EXPECT_TRUE(w.run.Ending());
        EXPECT_EQ(w.os.FileBytes(World::Game("Resources\\tq00.mrf")), c.discOneDone ? "disc one new" : "old disc one");
        EXPECT_EQ(w.os.FileBytes(World::Game("Resources\\tq22.mrf")), "old disc two");
        EXPECT_EQ(w.os.FolderNames(World::Game("Resources")), (std::vector<std::string>{"tq00.mrf", "tq22.mrf"}));
        EXPECT_EQ(w.os.StringValue(kRecordKey, "Patch"), "");
    }
}

// Cancelled at the prompt for disc 2, the update is run again with disc 2 in the drive: disc 1's
// file, already new, is finished without its disc and without being written again (its time set
// back where it was lost), and only disc 2's file is built. Without the list nothing is known to
// be new, and disc 1 is asked for as before.
TEST(ApplyingFlow, ARunRepeatedAfterAnInterruptionGoesOnWhereItStopped) {
    for (const bool listed : {true, false}) {
        SCOPED_TRACE(listed ? "with the list" : "without");
        World w;
        ListedWorld(w);
        if (listed) w.os.PutFile(kHashListPath, FormatHashList(ListOf(w)));
        w.screens.onMessage = nullptr;
        Prepare(w.run);
        ASSERT_FALSE(w.run.Ending());
        w.screens.answers = {MessageAnswer::Cancel};
        ApplyingFlow(w.run);
        ASSERT_EQ(w.os.FileBytes(World::Game("Resources\\tq00.mrf")), "disc one new");
        ASSERT_EQ(w.os.StringValue(kRecordKey, "Patch"), "");
        ::utimes(w.os.HostPath(World::Game("Resources\\tq00.mrf")).c_str(), nullptr);  // lost with a power cut

        UpdateState state;
        w.screens.NewRun();
        RunContext again{state, w.os, w.screens};
        w.screens.messages.clear();
        w.screens.answers.clear();
        const auto insert = [&w](int disc) {
            w.InsertDisc(disc);
            if (disc == 2) w.os.PutFile("E:\\Resources\\tq22.mrf", "old disc two");
        };
        insert(2);
        w.screens.onMessage = [&](const ShownMessage& m) {
            if (m.caption == "Insert CD") insert(m.text.ends_with("1") ? 1 : 2);
        };
        const int creates = w.os.Calls(Op::Create);
        Prepare(again);
        w.screens.messages.clear();
        ApplyingFlow(again);
        EXPECT_EQ(w.screens.progress.fileLabel, "Done!");
        if (listed) {
            EXPECT_TRUE(w.screens.messages.empty());  // no disc asked for
            EXPECT_EQ(w.os.Calls(Op::Create) - creates, 1);  // tq22.mrf's new file alone
            EXPECT_EQ(w.screens.progress.position, 100);
            EXPECT_EQ(state.DoneBytes, state.TotalBytes);
            EXPECT_EQ(w.os.LastWriteDos(World::Game("Resources\\tq00.mrf")), kStamp);
        } else {
            EXPECT_EQ(w.Texts(), (std::vector<std::string>{"Please Insert Tamsel Quorridge CD# 1",
                                                           "Please Insert Tamsel Quorridge CD# 2"}));
        }
        ExpectUpdated(w);
    }
}

// Another PAD file in b.pad's place for one read of it, any one from the scan's to the
// patcher's, and the genuine one back for the next: the run never acts on a header that was not
// checked against the list. It ends with the
// publisher's files, or fails with the files as they were (disc 1's may be new by then).
TEST(ApplyingFlow, APadFileChangedBetweenAnyTwoReadsActsOnlyAsListed) {
    const std::string b = "data\\CD_1.0\\b.pad";
    // A small PAD file is kept in memory as the scan read it; a large one stays open.
    const std::string large(70000, 'n');
    const std::tuple<const char*, std::string, std::string> genuines[] = {
        {"small", PadWriter().Header('P', 7, "tq22.mrf", kStamp).Read(9, 3).Write(" new"), "two new"},
        {"large", PadWriter().Header('A', 70000, "tq22.mrf", kStamp).Write(large), large},
    };
    const std::pair<const char*, std::string> swaps[] = {
        {"removes another file", PadWriter().Header('D', 0, "tq00.mrf", kStamp)},
        {"makes another file", PadWriter().Header('A', 5, "tq05.mrf", kStamp).Write("owned")},
    };
    // The old list binds no header to its entry: the one read alone must hold there.
    for (const uint32_t version : {kHashListVersion, 2u})
    for (const auto& [size, genuine, made] : genuines)
    for (const auto& [what, swap] : swaps) {
        for (int at = 1;; ++at) {
            SCOPED_TRACE(std::string(size) + " b.pad " + what + ", list version " + std::to_string(version) +
                         ", before read " + std::to_string(at));
            World w;
            ListedWorld(w);
            w.os.PutFile(b, genuine);
            HashList list = ListOf(w);
            list.Version = version;
            list.Pads[1].Hash = HashHex(Bytes(genuine));
            list.Pads[1].Kind = static_cast<uint8_t>(genuine[0]);
            list.Pads[1].TargetSize = static_cast<uint32_t>(made.size());
            list.Produced[1] = {b, made.size(), PieceHash(Bytes(made))};
            w.os.PutFile(kHashListPath, FormatHashList(list));
            const std::string host = w.os.HostPath(b).string();
            int reads = 0;
            w.os.fault = [&](Op op, const std::string& subject) {
                if (op != Op::Read || subject != host) return Fault::None;
                ++reads;
                if (reads == at) w.os.PutFile(b, swap);
                if (reads == at + 1) w.os.PutFile(b, genuine);
                return Fault::None;
            };
            Prepare(w.run);
            if (!w.run.Ending()) ApplyingFlow(w.run);
            if (reads < at) break;  // every read has had its turn

            EXPECT_FALSE(w.os.Exists(World::Game("Resources\\tq05.mrf")));
            EXPECT_EQ(w.os.FolderNames(World::Game("Resources")), (std::vector<std::string>{"tq00.mrf", "tq22.mrf"}));
            const auto tq00 = w.os.FileBytes(World::Game("Resources\\tq00.mrf"));
            EXPECT_TRUE(tq00 == "old disc one" || tq00 == "disc one new");
            const bool done = w.screens.progress.fileLabel == "Done!";
            EXPECT_EQ(w.os.FileBytes(World::Game("Resources\\tq22.mrf")), done ? made : "old disc two");
            EXPECT_EQ(w.os.StringValue(kRecordKey, "Patch"), done ? "1.02" : "");
        }
    }
}

// A program built with the publisher's key applies only a list that key signed, as it was signed.
TEST(ApplyingFlow, AKeyBuiltProgramAppliesOnlyWhatThePublisherSigned) {
    const SecretKey publisher = GenerateKey();
    struct Case {
        const char* what;
        std::function<void(World&, const std::string& list)> sign;
        bool applies;
    };
    const Case cases[] = {
        {"signed", [&](World& w, const std::string& list) { w.os.PutFile(kSignaturePath, SignMessage(list, publisher, "1.02")); },
         true},
        {"unsigned", [](World&, const std::string&) {}, false},
        {"signed by another key",
         [](World& w, const std::string& list) { w.os.PutFile(kSignaturePath, SignMessage(list, GenerateKey(), "1.02")); },
         false},
        {"the list changed after signing",
         [&](World& w, const std::string& list) {
             w.os.PutFile(kSignaturePath, SignMessage(list, publisher, "1.02"));
             w.os.PutFile(kHashListPath, list + "\r\n");
         },
         false},
        {"no list at all",
         [&](World& w, const std::string& list) {
             w.os.PutFile(kSignaturePath, SignMessage(list, publisher, "1.02"));
             w.os.RemoveFile(kHashListPath);
         },
         false},
        // Signed as it stands, but it vouches neither for the manifest nor for the notice.
        {"a signed list of version 2",
         [&](World& w, const std::string&) {
             HashList old = ListOf(w);
             old.Version = 2;
             const std::string text = FormatHashList(old);
             w.os.PutFile(kHashListPath, text);
             w.os.PutFile(kSignaturePath, SignMessage(text, publisher, "1.02"));
         },
         false},
        {"a signed list and another notice",
         [&](World& w, const std::string& list) {
             w.os.PutFile(kSignaturePath, SignMessage(list, publisher, "1.02"));
             w.os.PutFile(kNoticeFile, "Visit a planted site.\r\n");
         },
         false},
        {"a signed list and another manifest",
         [&](World& w, const std::string& list) {
             w.os.PutFile(kSignaturePath, SignMessage(list, publisher, "1.02"));
             w.os.PutFile(kManifestFile, Manifest("FIRST", "English", "9.99"));
         },
         false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        World w;
        ListedWorld(w);
        w.state.PublisherKey = PublicKeyLine(PublicOf(publisher));
        const std::string list = FormatHashList(ListOf(w));
        w.os.PutFile(kHashListPath, list);
        c.sign(w, list);
        // Refused before the notice is shown, with no screen up.
        StartingFlow(w.run);
        if (!c.applies) {
            EXPECT_EQ(w.Texts(), std::vector<std::string>{"This update is not from the game's publisher, or it has been "
                                                          "altered.\nProgram will be terminated without any changes done!"});
            EXPECT_EQ(w.screens.messages.back().owner, Owner::Application);
            EXPECT_TRUE(w.run.Ending());
            ExpectUntouched(w);
            continue;
        }
        PreparingFlow(w.run);
        ASSERT_FALSE(w.run.Ending());
        w.screens.messages.clear();
        ApplyingFlow(w.run);
        EXPECT_EQ(w.screens.progress.fileLabel, "Done!");
        ExpectUpdated(w);
    }
}

// A manifest or a notice larger than any real one is refused as a damaged medium before the
// notice could be shown, with a list that vouches for its very bytes, a signed one, or none.
// One at the limit is read.
TEST(StartingFlow, AnOversizedManifestOrNoticeIsRefusedBeforeTheNotice) {
    enum Listed { None, Unsigned, Signed };
    const SecretKey publisher = GenerateKey();
    for (const char* path : {kManifestFile, kNoticeFile}) {
        for (const Listed listed : {None, Unsigned, Signed}) {
            for (const size_t size : {size_t{kControlFileLimit}, size_t{kControlFileLimit} + 1}) {
                SCOPED_TRACE(std::string(path) + ", list " + std::to_string(listed) + ", " + std::to_string(size));
                World w;
                ListedWorld(w);
                // Padded past its last line: the manifest's fields stay as they are.
                const std::string bytes = *w.os.FileBytes(path);
                w.os.PutFile(path, bytes + std::string(size - bytes.size(), ' '));
                const std::string list = FormatHashList(ListOf(w));
                if (listed != None) w.os.PutFile(kHashListPath, list);
                if (listed == Signed) {
                    w.state.PublisherKey = PublicKeyLine(PublicOf(publisher));
                    w.os.PutFile(kSignaturePath, SignMessage(list, publisher, "1.02"));
                }

                StartingFlow(w.run);

                if (size == kControlFileLimit) {
                    EXPECT_TRUE(w.screens.messages.empty());
                    EXPECT_FALSE(w.run.Ending());
                    EXPECT_EQ((std::string(path) == kNoticeFile ? w.state.NoticeText : w.state.ManifestText)->size(),
                              size);
                    continue;
                }
                const ShownMessage refusal{Owner::Application,
                                           "This file of the update is missing, damaged or changed: " +
                                               std::string(path) + kNoChangesDone,
                                           "Error", MessageIcon::Error, MessageButtons::Ok};
                EXPECT_EQ(w.screens.messages, std::vector{refusal});
                EXPECT_TRUE(w.run.Ending());
                EXPECT_FALSE(w.state.NoticeText);  // nothing kept to show
                ExpectUntouched(w);
            }
        }
    }
}

TEST(ApplyingFlow, AFailureBeforeAnyChangeKeepsItsText) {
    World w;
    w.SwapOnPrompt();
    w.os.FailNth(Op::Flush, 1);
    Apply(w);
    EXPECT_EQ(w.Texts(), std::vector<std::string>{"Error writing file: " + World::Game("Resources\\tq00.mrf") +
                                                  "\nProgram will be terminated without any changes done!"});
    ExpectUntouched(w);
}

// A killed run leaves its temporary file beside the game file; the next run removes it.
TEST(ApplyingFlow, LeftoversOfAKilledRunAreRemoved) {
    World w;
    w.SwapOnPrompt();
    w.os.PutFile(World::Game("Resources\\tq00.mrf.mendlet-0123456789abcdef"), "half a fi");
    w.os.PutFile(World::Game("Resources\\tq22.mrf.mendlet-new"), "older scheme");
    w.os.SetAttr(World::Game("Resources\\tq22.mrf.mendlet-new"), kAttrReadOnly);
    Apply(w);
    ExpectUpdated(w);
}

TEST(ApplyingFlow, ALinkedGameFolderIsRefusedBeforeAnyChange) {
    World w;
    w.SwapOnPrompt();
    Prepare(w.run);
    w.screens.messages.clear();
    w.os.MakeReparsePoint(World::Game("Resources"));  // swapped for a junction after the summary
    ApplyingFlow(w.run);
    EXPECT_EQ(w.Texts(), std::vector<std::string>{LinkedFolderMessage(World::Game("Resources"))});
    EXPECT_TRUE(w.run.Ending());
    ExpectUntouched(w);
}

TEST(ApplyingFlow, AGameFolderThatCannotBeHeldIsRefusedBeforeAnyChange) {
    World w;
    w.SwapOnPrompt();
    Prepare(w.run);
    w.screens.messages.clear();
    w.os.fault = [](Op op, const std::string& subject) {
        return op == Op::Hold && subject == kGame ? Fault::Fail : Fault::None;
    };
    ApplyingFlow(w.run);
    EXPECT_EQ(w.Texts(), std::vector<std::string>{"Error opening folder: " + std::string(kGame) + kNoChangesDone});
    EXPECT_TRUE(w.run.Ending());
    EXPECT_TRUE(w.os.heldFolders.empty());  // what was held before it goes again
    ExpectUntouched(w);
}

// Another user's links against the game folders, which are held from the check before the
// first change. D:\Outside stands for anything of the administrator's: nothing there may change,
// whichever box the player leaves open meanwhile.
TEST(ApplyingFlow, LinksPlantedByAnotherUserChangeNothingOutside) {
    const std::string resources = World::Game("Resources");
    const std::string tq00 = World::Game("Resources\\tq00.mrf");
    const std::string tq22 = World::Game("Resources\\tq22.mrf");
    const std::string outside = "D:\\Outside";
    const std::string precious = outside + "\\precious";
    // The swap of a folder for a link to D:\Outside, tried at the box of that caption: Windows
    // refuses it while the folder, or one below it, is held.
    auto swapAt = [&](const std::string& caption, const std::string& folder) {
        return [=](World& w, const ShownMessage& m) {
            if (m.caption == caption) {
                EXPECT_FALSE(w.os.MakeLink(folder, outside)) << folder;
            }
        };
    };
    auto lockTq22 = [&](World& w) { w.os.Lock(tq22); };
    const std::string linkedTq00 = LinkedFileMessage(tq00) + kNoChangesDone;
    struct Case {
        const char* attack;
        std::function<void(World&)> plant;                       // once the summary shows
        std::function<void(World&, const ShownMessage&)> atBox = nullptr;  // at every box, before its answer
        std::function<Fault(World&, Op, const std::string&)> atCall = nullptr;
        std::vector<MessageAnswer> answers = {};
        std::vector<std::string> errors = {};  // the "Error" boxes
        const char* newTq00 = "disc one new";  // the game files read by their paths afterwards
        const char* newTq22 = "two new";
    };
    const Case cases[] = {
        {"Resources swapped for a junction at the summary",
         [&](World& w) { EXPECT_TRUE(w.os.MakeLink(resources, outside)); }, nullptr, nullptr, {},
         {LinkedFolderMessage(resources)}, "theirs", "theirs two"},
        {"the game folder swapped at the disc prompt", nullptr, swapAt("Insert CD", kGame)},
        {"Resources swapped at the disc prompt", nullptr, swapAt("Insert CD", resources)},
        {"a folder above the game folder swapped at the disc prompt", nullptr, swapAt("Insert CD", "C:\\Games")},
        {"Resources swapped at Retry/Cancel before the first change", lockTq22,
         [&](World& w, const ShownMessage& m) {
             swapAt("File in use", resources)(w, m);
             w.os.Unlock(tq22);
         },
         nullptr, {MessageAnswer::Retry, MessageAnswer::Ok}},
        {"the game folder swapped at Retry/Cancel during the changes", nullptr,
         [&](World& w, const ShownMessage& m) {
             if (m.caption == "Insert CD") w.os.Lock(tq22);
             swapAt("File in use", kGame)(w, m);
             if (m.caption == "File in use") w.os.Unlock(tq22);
         },
         nullptr, {MessageAnswer::Ok, MessageAnswer::Retry}},
        // A held folder cannot be renamed, but another user may make it a mount point in place
        // while the new file waits for a game file in use: the new file never takes its place.
        {"Resources made a link in place while a new file waits at Retry/Cancel", nullptr,
         [&](World& w, const ShownMessage& m) {
             if (m.caption == "Insert CD") w.os.Lock(tq22);
             if (m.caption == "File in use") {
                 w.os.MakeReparsePoint(resources);
                 w.os.Unlock(tq22);
             }
         },
         nullptr, {MessageAnswer::Ok, MessageAnswer::Retry}, {LinkedFolderMessage(resources, kIncompleteUpdate)},
         "disc one new", "old disc two"},
        // The way to an object-manager link in place of the folder: a junction to where such
        // links can be made, and a link there on the temporary file's name.
        {"a link planted on the temporary file's name, and its folder swapped, just before it is made", nullptr,
         nullptr,
         [&, planted = false](World& w, Op op, const std::string& subject) mutable {
             if (op != Op::Create || planted) return Fault::None;
             planted = w.os.MakeLink(subject, precious);
             EXPECT_FALSE(w.os.MakeLink(resources, outside));
             return Fault::None;
         }},
        {"a leftover that is a link", [&](World& w) { w.os.MakeLink(tq00 + ".mendlet-0123456789abcdef", precious); }},
        {"a game file that is a symbolic link", [&](World& w) { w.os.MakeLink(tq00, precious); }, nullptr, nullptr,
         {}, {linkedTq00}, "precious", "old disc two"},
        {"a game file that is a hard link",
         [&](World& w) {
             std::filesystem::remove(w.os.HostPath(tq00));
             w.os.MakeHardLink(tq00, precious);
         },
         nullptr, nullptr, {}, {linkedTq00}, "precious", "old disc two"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.attack);
        World w;
        w.os.AddDrive('D', DriveType::Fixed);
        w.os.PutFile(outside + "\\tq00.mrf", "theirs");
        w.os.PutFile(outside + "\\tq22.mrf", "theirs two");
        w.os.PutFile(precious, "precious");
        w.os.SetAttr(precious, kAttrReadOnly);
        Prepare(w.run);
        ASSERT_FALSE(w.run.Ending());
        w.screens.messages.clear();
        if (c.plant) c.plant(w);
        w.screens.onMessage = [&](const ShownMessage& m) {
            if (c.atBox) c.atBox(w, m);
            if (m.caption == "Insert CD") w.InsertDisc(2);
        };
        if (c.atCall) w.os.fault = [&](Op op, const std::string& subject) { return c.atCall(w, op, subject); };
        w.screens.answers.assign(c.answers.begin(), c.answers.end());
        ApplyingFlow(w.run);

        std::vector<std::string> errors;
        for (const auto& m : w.screens.messages)
            if (m.caption == "Error") errors.push_back(m.text);
        EXPECT_EQ(errors, c.errors);
        EXPECT_EQ(w.os.FileBytes(tq00), c.newTq00);
        EXPECT_EQ(w.os.FileBytes(tq22), c.newTq22);
        EXPECT_EQ(w.os.FolderNames(outside), (std::vector<std::string>{"precious", "tq00.mrf", "tq22.mrf"}));
        EXPECT_EQ(w.os.FileBytes(outside + "\\tq00.mrf"), "theirs");
        EXPECT_EQ(w.os.FileBytes(outside + "\\tq22.mrf"), "theirs two");
        EXPECT_EQ(w.os.FileBytes(precious), "precious");
        EXPECT_EQ(w.os.AttributesOf(precious), kAttrReadOnly);
        EXPECT_EQ(w.os.StringValue(kRecordKey, "Patch"), c.errors.empty() ? "1.02" : "");
    }
}

}  // namespace
}  // namespace mendlet
