/*
 * Checks how the installed game is found through its registry record, how the record's values are
 * read and created, how a finished update is written back, and how links among the game folders
 * stop the run. Tests fill an in-memory system with keys, values and folders, call the code under
 * test with a run context that ties state, system and screens together, and then inspect the state
 * fields, the stored bytes and the counted system calls. Tables whose rows would disturb each
 * other build a fresh system for each row.
 */
#include "install/installation_record.h"

#include <gtest/gtest.h>

#include "support/fake_system.h"
#include "support/test_run.h"

namespace mendlet {
namespace {

using test::Op;

// Adds no terminating zero, so a row that wants one appends it: Bytes("AB") is two bytes, not
// three.
std::vector<uint8_t> Bytes(const std::string& text) { return {text.begin(), text.end()}; }

class Record : public ::testing::Test, protected test::TestRun<> {
protected:

    void SetUp() override { os.AddKey(kRecordKey); }
    void TearDown() override { EXPECT_EQ(os.keyOpens, os.keyCloses); }

    std::optional<std::string> Text(const std::string& name) const { return os.StringValue(kRecordKey, name); }
};

// --- LocateInstallation ---

struct LocateCase {
    const char* name;
    std::vector<uint8_t> installPath;  // the value's raw data
    bool found;
    // Expected even when found is false: a path that names a file or a missing folder still ends
    // up in InstallDir.
    std::string installDir;
    const char* resources;  // the folder that must exist afterwards, or null
};

// Zeros fill the rest: the 14 characters of C:\Games\Quest padded to 1024 leave 1010 zeros, so
// only the size nears the limit.
std::vector<uint8_t> PaddedTo(const std::string& text, size_t size) {
    auto data = Bytes(text);
    data.resize(size, 0);
    return data;
}

TEST_F(Record, LocateInstallationCases) {
    const LocateCase cases[] = {
        {"trailing backslash", Bytes(std::string("C:\\Games\\Quest\\") + '\0'), true, "C:\\Games\\Quest",
         "C:\\Games\\Quest\\Resources"},
        {"no trailing backslash", Bytes(std::string("C:\\Games\\Quest") + '\0'), true, "C:\\Games\\Quest",
         "C:\\Games\\Quest\\Resources"},
        {"two trailing backslashes keep one", Bytes(std::string("C:\\Games\\Quest\\\\") + '\0'), true,
         "C:\\Games\\Quest\\", "C:\\Games\\Quest\\Resources"},
        {"drive root", Bytes(std::string("D:\\") + '\0'), true, "D:", "D:\\Resources"},
        {"letter case kept", Bytes(std::string("c:\\GAMES\\quest") + '\0'), true, "c:\\GAMES\\quest",
         "C:\\Games\\Quest\\Resources"},
        {"no terminating zero", Bytes("C:\\Games\\Quest"), true, "C:\\Games\\Quest", "C:\\Games\\Quest\\Resources"},
        {"text ends at the first zero", Bytes(std::string("C:\\Games\\Quest\0D:\\", 18)), true, "C:\\Games\\Quest",
         "C:\\Games\\Quest\\Resources"},
        {"exactly 1024 bytes", PaddedTo("C:\\Games\\Quest", 1024), true, "C:\\Games\\Quest",
         "C:\\Games\\Quest\\Resources"},
        {"1025 bytes do not fit", PaddedTo("C:\\Games\\Quest", 1025), false, "", nullptr},
        {"empty", Bytes(std::string(1, '\0')), false, "", nullptr},
        {"no data at all", {}, false, "", nullptr},
        {"a lone backslash", Bytes(std::string("\\") + '\0'), false, "", nullptr},
        {"names a file", Bytes(std::string("C:\\Games\\Quest\\game.exe") + '\0'), false,
         "C:\\Games\\Quest\\game.exe", nullptr},
        {"missing folder", Bytes(std::string("C:\\Games\\Gone") + '\0'), false, "C:\\Games\\Gone", nullptr},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        test::FakeSystem caseOs;
        UpdateState caseState;
        RunContext caseRun{caseState, caseOs, screens};
        caseOs.AddKey(kRecordKey);
        caseOs.SetRaw(kRecordKey, "InstallPath", kRegSz, c.installPath);
        // Brings the folder C:\Games\Quest with it, and gives the row that names a file a path
        // that exists but is no folder.
        caseOs.PutFile("C:\\Games\\Quest\\game.exe", "MZ");
        caseOs.MakeDirs("D:\\");

        EXPECT_EQ(LocateInstallation(caseRun), c.found);

        EXPECT_EQ(caseState.InstallDir, c.installDir);
        if (c.resources) {
            EXPECT_EQ(caseOs.AttributesOf(c.resources), kAttrDirectory);
        }
        // Resources is made only once the game folder has been accepted, so after a refusal
        // game.exe must still be alone there.
        if (!c.found) {
            EXPECT_EQ(caseOs.Calls(Op::MakeDirectory), 0);
            EXPECT_EQ(caseOs.FolderNames("C:\\Games\\Quest"), std::vector<std::string>{"game.exe"});
            EXPECT_TRUE(caseOs.FolderNames("").empty());  // nothing made in the current folder
        }
        EXPECT_EQ(caseOs.keyOpens, caseOs.keyCloses);
        EXPECT_EQ(caseOs.Calls(Op::RegSet), 0);
    }
}

TEST_F(Record, LocateInstallationWithoutKeyOrValue) {
    os.MakeDirs("C:\\Games\\Quest");
    EXPECT_FALSE(LocateInstallation(run));  // key, no value
    os.keys.clear();
    EXPECT_FALSE(LocateInstallation(run));  // no key
    EXPECT_EQ(state.InstallDir, "");
}

TEST_F(Record, ResourcesKeptOrCreatedAndItsFailureIgnored) {
    os.SetString(kRecordKey, "InstallPath", "C:\\Games\\Quest\\");
    os.MakeDirs("C:\\Games\\Quest\\Resources");
    os.PutFile("C:\\Games\\Quest\\Resources\\a.res", "x");
    EXPECT_TRUE(LocateInstallation(run));
    EXPECT_EQ(os.Calls(Op::MakeDirectory), 0);
    EXPECT_EQ(os.FileBytes("C:\\Games\\Quest\\Resources\\a.res"), "x");

    test::FakeSystem denied;
    UpdateState deniedState;
    RunContext deniedRun{deniedState, denied, screens};
    denied.AddKey(kRecordKey, false);  // no write rights needed for finding the game
    denied.SetString(kRecordKey, "InstallPath", "C:\\Games\\Quest\\");
    denied.MakeDirs("C:\\Games\\Quest");
    // The first attempt to make Resources is refused. One counted call and a true result show that
    // it is tried once and that finding the game does not depend on it.
    denied.FailNth(Op::MakeDirectory, 1);
    EXPECT_TRUE(LocateInstallation(deniedRun));
    EXPECT_EQ(denied.Calls(Op::MakeDirectory), 1);
    EXPECT_FALSE(denied.Exists("C:\\Games\\Quest\\Resources"));
    EXPECT_EQ(denied.keyOpens, denied.keyCloses);
}

// --- ReadRecordValue ---

TEST_F(Record, ReadsTheBytesUpToTheFirstZeroWhateverTheType) {
    // Both values are typed as numbers but hold text. Version stops at its zero and gives 1.0;
    // Patch has no zero, so all four bytes count and give 1.12.
    os.SetRaw(kRecordKey, "Version", kRegDword, {'1', '.', '0', 0});
    os.SetRaw(kRecordKey, "Patch", kRegDword, {'1', '.', '1', '2'});
    EXPECT_EQ(ReadRecordValue(run, "Version", false), "1.0");
    EXPECT_EQ(ReadRecordValue(run, "Patch", false), "1.12");
    EXPECT_EQ(os.Calls(Op::RegSet), 0);
}

// The last argument decides what absence leads to: false reports nullopt and leaves the registry
// alone, true stores an empty value and returns its empty text.
TEST_F(Record, CreatesAnAbsentValueOnlyWhenAsked) {
    EXPECT_EQ(ReadRecordValue(run, "Language", false), std::nullopt);
    EXPECT_EQ(os.Value(kRecordKey, "Language"), nullptr);

    EXPECT_EQ(ReadRecordValue(run, "Language", true), "");
    const auto* created = os.Value(kRecordKey, "Language");
    ASSERT_NE(created, nullptr);
    EXPECT_EQ(created->type, kRegSz);
    // A whole buffer of zeros is stored, so a created value differs in size from an empty text
    // written as a single zero.
    EXPECT_EQ(created->data, std::vector<uint8_t>(1024, 0));
    EXPECT_EQ(ReadRecordValue(run, "Language", false), "");  // and reads back empty
}

TEST_F(Record, CreationFailsWithoutRightsOrKey) {
    os.AddKey(kRecordKey, false);
    EXPECT_EQ(ReadRecordValue(run, "Language", true), std::nullopt);
    EXPECT_EQ(os.Value(kRecordKey, "Language"), nullptr);

    os.AddKey(kRecordKey, true);
    // FailNth counts from the moment it is set, so this refuses the next RegSet, which is the
    // creating one.
    os.FailNth(Op::RegSet, 1);
    EXPECT_EQ(ReadRecordValue(run, "Language", true), std::nullopt);

    os.keys.clear();
    EXPECT_EQ(ReadRecordValue(run, "Language", true), std::nullopt);
    EXPECT_TRUE(os.keys.empty());  // the key itself is never created
}

TEST_F(Record, ValueTooLargeIsNeitherReadNorReplaced) {
    std::vector<uint8_t> big(2000, 'x');
    os.SetRaw(kRecordKey, "Patch", kRegSz, big);
    // Creation is asked for, yet 2000 bytes exceed the 1024 the reader takes. Too large is not the
    // same as absent: writing the empty value here would destroy the stored data.
    EXPECT_EQ(ReadRecordValue(run, "Patch", true), std::nullopt);
    EXPECT_EQ(os.Value(kRecordKey, "Patch")->data, big);
    EXPECT_EQ(os.Calls(Op::RegSet), 0);
}

// --- WriteInstallationRecord ---

class Write : public Record {
protected:
    // German and the empty texts differ from what gets written, so each write shows. Values set
    // through os.SetString do not count as RegSet calls.
    void SetUp() override {
        Record::SetUp();
        os.SetString(kRecordKey, "InstallPath", "C:\\Games\\Quest");
        os.SetString(kRecordKey, "Language", "German");
        os.SetString(kRecordKey, "Version", "");
        os.SetString(kRecordKey, "Patch", "");
        state.ToVersion = "1.1";
        state.InstalledVersion = "1.0";
    }
};

// Installed version 1.0 is the case that writes all three values: Patch takes ToVersion, Version
// takes InstalledVersion and Language turns from German to English, each stored with its
// terminating zero.
TEST_F(Write, BaseInstallationRecordsVersionAndLanguage) {
    EXPECT_TRUE(WriteInstallationRecord(run));
    const std::pair<const char*, std::vector<uint8_t>> expected[] = {
        {"Patch", {'1', '.', '1', 0}}, {"Version", {'1', '.', '0', 0}},
        {"Language", {'E', 'n', 'g', 'l', 'i', 's', 'h', 0}}};
    for (const auto& [name, data] : expected) {
        SCOPED_TRACE(name);
        EXPECT_EQ(os.Value(kRecordKey, name)->type, kRegSz);
        EXPECT_EQ(os.Value(kRecordKey, name)->data, data);
    }
    EXPECT_EQ(os.keyOpens, 1);
}

TEST_F(Write, OtherVersionsGetOnlyThePatch) {
    os.SetString(kRecordKey, "Version", "1.01");
    state.InstalledVersion = "1.01";
    EXPECT_TRUE(WriteInstallationRecord(run));
    EXPECT_EQ(Text("Patch"), "1.1");
    EXPECT_EQ(Text("Version"), "1.01");
    EXPECT_EQ(Text("Language"), "German");
    EXPECT_EQ(os.Calls(Op::RegSet), 1);
}

TEST_F(Write, EmptyToVersionStoresAnEmptyText) {
    os.SetString(kRecordKey, "Patch", "1.1");
    state.ToVersion = "";
    EXPECT_TRUE(WriteInstallationRecord(run));
    EXPECT_EQ(os.Value(kRecordKey, "Patch")->data, std::vector<uint8_t>{0});
}

// The writes go Patch, Version, Language, and failingSet says which one is refused. With 2, Patch
// already holds 1.1 while Version stays empty: earlier writes are not taken back.
TEST_F(Write, StopsAtTheFirstRefusedStep) {
    struct Case { int failingSet; const char* patch; const char* version; const char* language; };
    const Case cases[] = {
        {1, "", "", "German"},        // Patch refused: nothing changes
        {2, "1.1", "", "German"},     // Version refused: Language untouched
        {3, "1.1", "1.0", "German"},  // Language refused: what was set stays set
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.failingSet);
        // Puts the values back for the next row. The double and its call counter carry on, hence
        // the subtraction of before.
        SetUp();
        os.FailNth(Op::RegSet, c.failingSet);
        int before = os.Calls(Op::RegSet);
        EXPECT_FALSE(WriteInstallationRecord(run));
        // The refused call counts too, so equality means that nothing was attempted after it.
        EXPECT_EQ(os.Calls(Op::RegSet) - before, c.failingSet);
        EXPECT_EQ(Text("Patch"), c.patch);
        EXPECT_EQ(Text("Version"), c.version);
        EXPECT_EQ(Text("Language"), c.language);
    }
}

TEST_F(Write, NoWriteRightsChangeNothing) {
    os.keys.begin()->second.writable = false;
    EXPECT_FALSE(WriteInstallationRecord(run));
    EXPECT_EQ(Text("Patch"), "");
    EXPECT_EQ(Text("Language"), "German");
    EXPECT_EQ(os.Calls(Op::RegSet), 0);

    os.keys.clear();
    EXPECT_FALSE(WriteInstallationRecord(run));
}

// The record is the update's last step: flushed to the disk, and a flush that fails is a failure.
TEST_F(Write, TheKeyIsFlushedAfterItsValues) {
    EXPECT_TRUE(WriteInstallationRecord(run));
    EXPECT_EQ(os.Calls(Op::RegFlush), 1);
    // Set after one good flush, this hits the second run's flush, which alone turns its result to
    // false.
    os.FailNth(Op::RegFlush, 1);
    EXPECT_FALSE(WriteInstallationRecord(run));
}

// --- Links on the way to the game files ---

TEST_F(Record, LinkedGameFolders) {
    const std::string game = "C:\\Games\\Tamsel Quorridge";
    struct Case {
        const char* link;   // made a junction; null for none
        const char* found;  // LinkedGameFolder's answer
    };
    const Case cases[] = {
        {nullptr, ""},
        {"C:\\Games", "C:\\Games"},
        {"C:\\Games\\Tamsel Quorridge", "C:\\Games\\Tamsel Quorridge"},
        {"C:\\Games\\Tamsel Quorridge\\Bin", "C:\\Games\\Tamsel Quorridge\\Bin"},
        {"C:\\Games\\Tamsel Quorridge\\Resources", "C:\\Games\\Tamsel Quorridge\\Resources"},
        {"C:\\Games\\Tamsel Quorridge\\Saves", ""},  // a folder the update never writes to
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.link ? c.link : "none");
        // Each row needs a fresh run, because a refusal ends the run and a junction would stay for
        // the next row.
        test::TestRun<> t;
        for (const char* folder : {"\\Bin", "\\Resources", "\\Saves"}) t.os.MakeDirs(game + folder);
        if (c.link) t.os.MakeReparsePoint(c.link);
        EXPECT_EQ(LinkedGameFolder(t.os, game), c.found);

        t.os.AddKey(kRecordKey);
        t.os.SetString(kRecordKey, "InstallPath", game + "\\");
        // A non-empty answer means a link was found: LocateInstallation must then fail, end the
        // run and show one message, while a link at Saves changes nothing.
        const bool refused = *c.found != '\0';
        EXPECT_EQ(LocateInstallation(t.run), !refused);
        EXPECT_EQ(t.run.Ending(), refused);
        EXPECT_EQ(t.screens.messages.size(), refused ? 1u : 0u);
    }
}

}  // namespace
}  // namespace mendlet
