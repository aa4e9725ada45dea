// The installation record and the version gate against the real registry. These tests use the
// game's own key; each saves it first and puts it back afterwards.

#include <windows.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

#include "install/installation_record.h"
#include "install/version_gate.h"
#include "platform/system_services_win.h"
#include "platform/unique_handle_win.h"

namespace mendlet {
namespace {

// The gate and the record never touch a screen.
class NoStatus : public StatusText {
public:
    void AppendLine(const std::string&) override {}
    std::string ReadLine(int) override { return {}; }
    void ReplaceLine(int, const std::string&) override {}
    void Select(int32_t, int32_t) override {}
    void ColourSelection(Rgb) override {}
};
class NoSummary : public SummaryScreen {
public:
    void SetCaption(const std::string&) override {}
    void SetEnabled(bool) override {}
    StatusText& Status() override { return status_; }

private:
    NoStatus status_;
};
class NoProgress : public ProgressScreen {
public:
    void Show() override {}
    void SetCaption(const std::string&) override {}
    void SetFileLabel(const std::string&) override {}
    void UpdateNow() override {}
    void SetProgress(uint32_t) override {}
    void SetElapsedLabel(const std::string&) override {}
    void SetRemainingLabel(const std::string&) override {}
    void RepaintAll() override {}
    void ShowOk() override {}
};
class NoScreens : public Screens {
public:
    SummaryScreen& Summary() override { return summary_; }
    ProgressScreen& Progress() override { return progress_; }
    void CloseMainWindow() override {}
    // These runs end in no box: a real one would wait for a player who never comes.
    MessageAnswer ShowMessage(Owner, const std::string& text, const std::string&, MessageIcon,
                              MessageButtons) override {
        // ADD_FAILURE records the failure and lets the code run on, so the run gets Cancel for its
        // answer and the test output shows the text of the box.
        ADD_FAILURE() << "a message box: " << text;
        return MessageAnswer::Cancel;
    }
    bool OpenUrl(Owner, const std::string&) override { return false; }

private:
    NoSummary summary_;
    NoProgress progress_;
};

// SetUp notes only whether this key exists; TearDown deletes it in a view where it was absent
// before the test.
constexpr const char* kVendorKey = "Software\\Brixomund";
// The index into this array also picks the entry of saved_ and vendorExisted_, so the three must
// keep the same order and length.
const REGSAM kViews[] = {KEY_WOW64_32KEY, KEY_WOW64_64KEY};

// Type and bytes as stored, a terminating zero included, so that Put can write a saved value back
// unchanged.
struct RawValue {
    std::string name;
    DWORD type = REG_NONE;
    std::vector<BYTE> data;
};

// The key at path in one view, opened for reading; empty when it cannot be.
UniqueHkey OpenForReading(REGSAM view, const char* path) {
    HKEY key = nullptr;
    if (RegOpenKeyExA(HKEY_LOCAL_MACHINE, path, 0, KEY_READ | view, &key) != ERROR_SUCCESS) return UniqueHkey();
    return UniqueHkey(key);
}

// A value as the registry holds it, read with a buffer large enough for anything here.
std::optional<RawValue> Query(REGSAM view, const std::string& name) {
    const UniqueHkey key = OpenForReading(view, kRecordKey);
    if (!key) return std::nullopt;
    RawValue value{name, REG_NONE, std::vector<BYTE>(65536)};
    // Goes in as the capacity and comes back as the stored byte count, to which the buffer is then
    // cut. A value over 65536 bytes fails the query and looks absent.
    DWORD size = static_cast<DWORD>(value.data.size());
    LONG status = RegQueryValueExA(key.get(), name.c_str(), nullptr, &value.type, value.data.data(), &size);
    if (status != ERROR_SUCCESS) return std::nullopt;
    value.data.resize(size);
    return value;
}

// Only the bytes, for comparing contents in one line; comparing with std::nullopt checks that the
// value is absent.
std::optional<std::vector<BYTE>> Data(REGSAM view, const std::string& name) {
    auto value = Query(view, name);
    if (!value) return std::nullopt;
    return value->data;
}

// Creates the key when it is missing and stores the bytes as given, with no zero added. A failed
// ASSERT_EQ leaves only this function, and the calling test goes on.
void Put(REGSAM view, const std::string& name, DWORD type, const std::vector<BYTE>& data) {
    HKEY created = nullptr;
    ASSERT_EQ(RegCreateKeyExA(HKEY_LOCAL_MACHINE, kRecordKey, 0, nullptr, 0, KEY_ALL_ACCESS | view, nullptr, &created,
                              nullptr),
              ERROR_SUCCESS);
    const UniqueHkey key(created);
    EXPECT_EQ(RegSetValueExA(key.get(), name.c_str(), 0, type, data.data(), static_cast<DWORD>(data.size())),
              ERROR_SUCCESS);
}

void PutText(REGSAM view, const std::string& name, const std::string& text) {
    // The stored size of a REG_SZ value counts its terminating zero, so "English" goes in as 8
    // bytes.
    std::vector<BYTE> data(text.begin(), text.end());
    data.push_back(0);
    Put(view, name, REG_SZ, data);
}

bool KeyExists(REGSAM view, const char* path) { return static_cast<bool>(OpenForReading(view, path)); }

// Gives each test a registry without the record and a fresh medium folder as current folder.
// GoogleTest builds a new fixture object for each test, so the state and the saved values are
// never carried over.
class RealRegistry : public ::testing::Test {
protected:
    Win32SystemServices os;
    UpdateState state;
    NoScreens screens;
    // Members are initialized in the order of declaration, so this must stay below the three it is
    // built from.
    RunContext run{state, os, screens};
    std::filesystem::path folder;  // the current folder of the test: the update medium
    std::string gameDir;

    void SetUp() override {
        for (int i = 0; i < 2; ++i) {
            // Both notes must be taken before the deletion below and before a test writes, since
            // creating a key also creates its missing parents.
            vendorExisted_[i] = KeyExists(kViews[i], kVendorKey);
            saved_[i] = Save(kViews[i]);
            RegDeleteKeyExA(HKEY_LOCAL_MACHINE, kRecordKey, kViews[i], 0);
        }
        char temp[MAX_PATH];
        ASSERT_NE(GetTempPathA(MAX_PATH, temp), 0u);
        // The process id keeps two test programs running at once out of each other's folder; a
        // leftover from an earlier process with the same id is cleared first.
        folder = std::filesystem::path(temp) / ("mendlet-install-" + std::to_string(GetCurrentProcessId()));
        std::filesystem::remove_all(folder);
        std::filesystem::create_directories(folder / "Game");
        gameDir = (folder / "Game").string();
        char current[MAX_PATH];
        GetCurrentDirectoryA(MAX_PATH, current);
        previousFolder_ = current;
        ASSERT_TRUE(SetCurrentDirectoryA(folder.string().c_str()));
    }

    void TearDown() override {
        // Windows does not remove a folder that is a process's current one, so the test leaves it
        // before deleting it.
        SetCurrentDirectoryA(previousFolder_.c_str());
        std::error_code ec;
        // The error_code form does not throw when a file cannot be removed, so the registry is
        // still put back below.
        std::filesystem::remove_all(folder, ec);
        for (int i = 0; i < 2; ++i) {
            // Deleting the key first also drops values the test added, which writing the saved
            // ones back would leave in place.
            RegDeleteKeyExA(HKEY_LOCAL_MACHINE, kRecordKey, kViews[i], 0);
            // No saved list means the key did not exist and stays deleted; an empty list means it
            // existed without values.
            if (saved_[i]) {
                // Made first, so that a key that held no values comes back too.
                HKEY created = nullptr;
                if (RegCreateKeyExA(HKEY_LOCAL_MACHINE, kRecordKey, 0, nullptr, 0, KEY_ALL_ACCESS | kViews[i],
                                    nullptr, &created, nullptr) == ERROR_SUCCESS)
                    UniqueHkey(created).reset();
                for (const auto& value : *saved_[i]) Put(kViews[i], value.name, value.type, value.data);
            }
            // RegDeleteKeyExA does not delete a key that still has subkeys, so this comes after
            // the record key is dealt with.
            if (!vendorExisted_[i]) RegDeleteKeyExA(HKEY_LOCAL_MACHINE, kVendorKey, kViews[i], 0);
        }
    }

    // On the medium, and as the run reads it before the notice is shown.
    void WriteManifest(const std::string& from, const std::string& language, const std::string& to) {
        // Eight lines: the title, from on the second, language on the fifth and to on the eighth,
        // with x filling the lines between.
        const std::string text =
            "Tamsel Quorridge\r\n" + from + "\r\nx\r\nx\r\n" + language + "\r\nx\r\nx\r\n" + to + "\r\n";
        // Binary mode keeps each CR LF as it is; text mode would write a second CR before the LF.
        std::ofstream out(folder / kManifestFile, std::ios::binary);
        out << text;
        state.ManifestText = text;
    }

private:
    // Every value of the key in one view, or nothing when the key does not exist there.
    static std::optional<std::vector<RawValue>> Save(REGSAM view) {
        const UniqueHkey key = OpenForReading(view, kRecordKey);
        if (!key) return std::nullopt;
        std::vector<RawValue> values;
        for (DWORD index = 0;; ++index) {
            // A value name has at most 16383 characters, so this holds the longest one with its
            // zero.
            char name[16384];
            // In, the buffer size; out, the name's length without its zero. Both sizes are
            // overwritten by each call and so are set anew on every pass.
            DWORD nameLength = sizeof name;
            RawValue value{"", REG_NONE, std::vector<BYTE>(1 << 20)};
            DWORD size = static_cast<DWORD>(value.data.size());
            if (RegEnumValueA(key.get(), index, name, &nameLength, nullptr, &value.type, value.data.data(), &size) !=
                ERROR_SUCCESS)
                break;
            value.name.assign(name, nameLength);
            value.data.resize(size);
            values.push_back(std::move(value));
        }
        return values;
    }

    std::optional<std::vector<RawValue>> saved_[2];
    bool vendorExisted_[2] = {};
    std::string previousFolder_;
};

// InstallPath and Language are present while Version and Patch are missing, so the gate has to
// create exactly those two.
TEST_F(RealRegistry, ValueCreatedByTheGateReadsBackEmptyWithADataSizeOf1024) {
    PutText(KEY_WOW64_32KEY, "InstallPath", gameDir + "\\");
    PutText(KEY_WOW64_32KEY, "Language", "English");
    WriteManifest("FIRST", "English", "1.1");

    ASSERT_TRUE(LocateInstallation(run));
    // The path was stored with a trailing backslash and arrives in the state without it.
    EXPECT_EQ(state.InstallDir, gameDir);
    // SetUp makes only Game, so Resources was created while locating the installation.
    EXPECT_TRUE(std::filesystem::is_directory(folder / "Game" / "Resources"));
    EXPECT_EQ(CheckEligibility(run), GateResult::Eligible);
    EXPECT_EQ(state.InstalledVersion, "1.0");

    for (const char* name : {"Version", "Patch"}) {
        SCOPED_TRACE(name);
        auto value = Query(KEY_WOW64_32KEY, name);
        ASSERT_TRUE(value.has_value());
        EXPECT_EQ(value->type, static_cast<DWORD>(REG_SZ));
        EXPECT_EQ(value->data, std::vector<BYTE>(1024, 0));
        // The text ends at the first zero, so 1024 zero bytes read as an empty string, not as a
        // missing value.
        EXPECT_EQ(ReadRecordValue(run, name, false), "");
    }
}

TEST_F(RealRegistry, NumberIsReadAsItsBytesUpToTheFirstZero) {
    Put(KEY_WOW64_32KEY, "Version", REG_DWORD, {'1', '.', '0', 0});
    // All four bytes are characters here, so no zero ends the text and the stored size must: the
    // result is "1.12".
    Put(KEY_WOW64_32KEY, "Patch", REG_DWORD, {'1', '.', '1', '2'});
    EXPECT_EQ(ReadRecordValue(run, "Version", false), "1.0");
    EXPECT_EQ(ReadRecordValue(run, "Patch", false), "1.12");
    auto version = Query(KEY_WOW64_32KEY, "Version");
    ASSERT_TRUE(version.has_value());
    EXPECT_EQ(version->type, static_cast<DWORD>(REG_DWORD));
}

TEST_F(RealRegistry, ValueOf2000BytesIsNotFoundAndSurvivesAFirstRun) {
    // With the zero that PutText adds, 1999 characters make a value of 2000 bytes.
    std::string big(1999, 'x');
    PutText(KEY_WOW64_32KEY, "InstallPath", gameDir);
    PutText(KEY_WOW64_32KEY, "Patch", big);
    WriteManifest("FIRST", "English", "1.1");

    EXPECT_EQ(ReadRecordValue(run, "Patch", false), std::nullopt);
    ASSERT_TRUE(LocateInstallation(run));
    // Patch exists but cannot be read, so the gate reports an error; the checks below show that it
    // did not replace the value with an empty one.
    EXPECT_EQ(CheckEligibility(run), GateResult::RegistryError);

    auto patch = Query(KEY_WOW64_32KEY, "Patch");
    ASSERT_TRUE(patch.has_value());
    EXPECT_EQ(patch->type, static_cast<DWORD>(REG_SZ));
    EXPECT_EQ(std::string(patch->data.begin(), patch->data.end()), big + '\0');
    // The absent values before it were created as usual.
    EXPECT_EQ(Data(KEY_WOW64_32KEY, "Language"), std::vector<BYTE>(1024, 0));
    EXPECT_EQ(Data(KEY_WOW64_32KEY, "Version"), std::vector<BYTE>(1024, 0));

    // As InstallPath, such a value means the game is not found.
    PutText(KEY_WOW64_32KEY, "InstallPath", gameDir + std::string(1999 - gameDir.size(), '\\'));
    // The padding again makes 1999 characters and a zero: a gameDir of 40 characters gets 1959
    // backslashes.
    EXPECT_FALSE(LocateInstallation(run));
}

TEST_F(RealRegistry, RecordIsFoundAndWrittenInThe32BitView) {
    // A 32-bit program gets the 32-bit view by default, so there the test could not tell whether
    // the code asks for it.
    if (sizeof(void*) != 8) GTEST_SKIP() << "only a 64-bit program has a view of its own";
    std::filesystem::create_directories(folder / "Other");
    PutText(KEY_WOW64_64KEY, "InstallPath", (folder / "Other").string());
    PutText(KEY_WOW64_32KEY, "InstallPath", gameDir);

    ASSERT_TRUE(LocateInstallation(run));
    // The two views name different folders, so the result shows which one was read.
    EXPECT_EQ(state.InstallDir, gameDir);

    // CheckEligibility does not run in this test, so the versions the record needs are set by
    // hand.
    state.ToVersion = "1.1";
    state.InstalledVersion = "1.0";
    EXPECT_TRUE(WriteInstallationRecord(run));
    // The written text has its own length plus one zero, four bytes here, unlike the 1024 bytes of
    // a value the gate creates.
    EXPECT_EQ(Data(KEY_WOW64_32KEY, "Patch"), (std::vector<BYTE>{'1', '.', '1', 0}));
    EXPECT_EQ(Data(KEY_WOW64_32KEY, "Language"), (std::vector<BYTE>{'E', 'n', 'g', 'l', 'i', 's', 'h', 0}));
    EXPECT_EQ(Data(KEY_WOW64_64KEY, "Patch"), std::nullopt);

    // A record in the 64-bit view alone is not the game's.
    RegDeleteKeyExA(HKEY_LOCAL_MACHINE, kRecordKey, KEY_WOW64_32KEY, 0);
    // The 64-bit view still holds its InstallPath, so a fallback to that view would make this
    // succeed.
    EXPECT_FALSE(LocateInstallation(run));
}

}  // namespace
}  // namespace mendlet
