/*
 * Checks the gate that decides whether an update fits the installed game. CheckEligibility takes
 * the starting version, language and target version from the manifest text, then reads Language,
 * Version and Patch from the registry record in that order, filling state fields as it goes and
 * stopping at the first obstacle. RefusalText turns the result and those same fields into the
 * message. FIRST and ALL create absent values, while the other starting versions tested report an
 * absent one as a registry error. Tests therefore look at the result, the fields and what is left
 * in the registry.
 */
#include "install/version_gate.h"

#include <gtest/gtest.h>

#include "install/installation_record.h"
#include "support/fake_system.h"
#include "support/test_run.h"

namespace mendlet {
namespace {

using test::Op;

constexpr const char* kGameDir = "C:\\Games\\Quest";
// What a created value holds: a full buffer of zeros. An empty text set by a test is one byte, so
// the two read the same but differ in size.
const std::vector<uint8_t> kCreatedEmpty(kRecordBufferSize, 0);

// Lines 1, 4 and 7 are the ones read; the others carry text that must not leak into them.
std::string Manifest(const std::string& from, const std::string& language, const std::string& to,
                     const std::string& end = "\r\n") {
    return "Tamsel Quorridge" + end + from + end + "line 2" + end + "line 3" + end + language + end + "line 5" +
           end + "line 6" + end + to + end + "line 8" + end;
}

class Gate : public ::testing::Test, protected test::TestRun<> {
protected:

    void SetUp() override {
        os.AddKey(kRecordKey);
        // The gate does not handle InstallPath; it stands in the key so that a test can count that
        // nothing was added beside it.
        os.SetString(kRecordKey, "InstallPath", kGameDir);
    }
    void TearDown() override { EXPECT_EQ(os.keyOpens, os.keyCloses); }
};

// Absent: the value does not exist. Empty: it exists and holds an empty text.
constexpr std::nullopt_t absent = std::nullopt;

struct GateCase {
    const char* name;
    std::string from;
    std::string updateLanguage;
    std::optional<std::string> language, version, patch;
    bool writable;
    GateResult result;
    // Fields after the gate.
    std::string fromAfter, installedLanguage, installedVersion, installedPatch;
    // Values the gate created (as empty, 1024 zero bytes), among Language, Version, Patch.
    std::vector<std::string> created;
    std::string refusal;
};

// This text and the next end in a line break and the rows add a second, which leaves a blank line
// before the details. The version shown there is InstalledPatch: row 13 has version 1.0 and patch
// 1.01 and says v1.01.
const std::string kWrongVersion = "This update does not work with your version of Tamsel Quorridge!\n";
const std::string kWrongLanguage = "This update does not work with your language of Tamsel Quorridge!\n";
const std::string kApplied = "This update has already been applied!\n";
const std::string kRegistry = "Error while accessing registry.";

// An empty Language counts as English and an empty Version as 1.0, but in the state only; the
// stored value stays empty. FIRST tells the two apart: an empty Version is eligible (row 2), a
// recorded 1.0 means already applied (row 3). With FIRST on 1.01 (row 4) the gate sets FromVersion
// to 1.0 and InstalledPatch to 1.01, and the message names both. A plain version text is compared
// with Patch, where 1.01 also accepts 1 (row 14). In row 6 the language is refused before Version
// and Patch are read, so neither is created.
const GateCase kGateCases[] = {
    {"1 FIRST, nothing recorded", "FIRST", "English", absent, absent, absent, true, GateResult::Eligible,
     "FIRST", "English", "1.0", "", {"Language", "Version", "Patch"}, ""},
    {"2 FIRST, all empty", "FIRST", "English", "", "", "", true, GateResult::Eligible,
     "FIRST", "English", "1.0", "", {}, ""},
    {"3 FIRST on 1.0", "FIRST", "English", "English", "1.0", "1.1", true, GateResult::AlreadyApplied,
     "FIRST", "English", "1.0", "1.1", {}, kApplied},
    {"4 FIRST on 1.01", "FIRST", "English", "English", "1.01", "", true, GateResult::WrongVersion,
     "1.0", "English", "1.01", "1.01", {},
     kWrongVersion + "\nUpdate works with: v1.0\nYour version:         v1.01"},
    {"5 FIRST on 1.02", "FIRST", "English", "English", "1.02", "", true, GateResult::Eligible,
     "FIRST", "English", "1.02", "", {}, ""},
    {"6 FIRST in German", "FIRST", "German", absent, absent, absent, true, GateResult::WrongLanguage,
     "FIRST", "English", "", "", {"Language"},
     kWrongLanguage + "\nUpdate works with: German\nYour language:      English"},
    {"7 FIRST, key not writable", "FIRST", "English", absent, absent, absent, false, GateResult::RegistryError,
     "FIRST", "", "", "", {}, kRegistry},
    {"8 ALL, version and patch absent", "ALL", "English", "English", absent, absent, true, GateResult::Eligible,
     "ALL", "English", "1.0", "", {"Version", "Patch"}, ""},
    {"9 ALL on 1.01", "ALL", "English", "English", "1.01", "1.1", true, GateResult::Eligible,
     "ALL", "English", "1.01", "1.1", {}, ""},
    {"10 OPT, empty values", "OPT", "English", "English", "", "", true, GateResult::Eligible,
     "OPT", "English", "1.0", "", {}, ""},
    {"11 OPT, patch absent", "OPT", "English", "English", "1.0", absent, true, GateResult::RegistryError,
     "OPT", "English", "1.0", "", {}, kRegistry},
    {"12 version text matches patch", "1.1", "English", "English", "1.0", "1.1", true, GateResult::Eligible,
     "1.1", "English", "1.0", "1.1", {}, ""},
    {"13 version text, other patch", "1.1", "English", "English", "1.0", "1.01", true, GateResult::WrongVersion,
     "1.1", "English", "1.0", "1.01", {},
     kWrongVersion + "\nUpdate works with: v1.1\nYour version:         v1.01"},
    {"14 1.01 accepts patch 1", "1.01", "English", "", "1.0", "1", true, GateResult::Eligible,
     "1.01", "English", "1.0", "1", {}, ""},
    {"15 1.01, empty patch", "1.01", "English", "English", "1.01", "", true, GateResult::WrongVersion,
     "1.01", "English", "1.01", "", {},
     kWrongVersion + "\nUpdate works with: v1.01\nYour version:         v"},
    {"16 version text, language absent", "1.1", "English", absent, "1.0", "1.1", true, GateResult::RegistryError,
     "1.1", "", "", "", {}, kRegistry},
    {"17 empty from, empty patch", "", "English", "English", "1.0", "", true, GateResult::Eligible,
     "", "English", "1.0", "", {}, ""},

    // Keywords are exact: these are version texts, compared with Patch, and create nothing.
    {"lower-case first", "first", "English", "English", "1.0", "first", true, GateResult::Eligible,
     "first", "English", "1.0", "first", {}, ""},
    {"FIRST and a blank", "FIRST ", "English", "English", "", absent, true, GateResult::RegistryError,
     "FIRST ", "English", "", "", {}, kRegistry},
    {"language compared with case", "ALL", "English", "english", "1.0", "", true, GateResult::WrongLanguage,
     "ALL", "english", "", "", {},
     kWrongLanguage + "\nUpdate works with: English\nYour language:      english"},
    {"FIRST on 1.0 whatever the patch", "FIRST", "English", "English", "1.0", "", true,
     GateResult::AlreadyApplied, "FIRST", "English", "1.0", "", {}, kApplied},
    {"1.01 accepts 1.01", "1.01", "English", "English", "1.0", "1.01", true, GateResult::Eligible,
     "1.01", "English", "1.0", "1.01", {}, ""},
    {"no alias for 1.1", "1.1", "English", "English", "1.0", "1", true, GateResult::WrongVersion,
     "1.1", "English", "1.0", "1", {}, kWrongVersion + "\nUpdate works with: v1.1\nYour version:         v1"},
};

TEST(GateCases, DecideAndLeaveTheRegistryAsExpected) {
    for (const auto& c : kGateCases) {
        SCOPED_TRACE(c.name);
        // Values created by one row would change what the next one finds, so nothing is shared
        // between rows.
        test::FakeSystem caseOs;
        UpdateState caseState;
        test::FakeScreens caseScreens;
        RunContext caseRun{caseState, caseOs, caseScreens};
        caseOs.AddKey(kRecordKey, c.writable);
        caseState.ManifestText = Manifest(c.from, c.updateLanguage, "1.1");
        const std::pair<const char*, std::optional<std::string>> before[] = {
            {"Language", c.language}, {"Version", c.version}, {"Patch", c.patch}};
        for (const auto& [name, text] : before)
            if (text) caseOs.SetString(kRecordKey, name, *text);

        auto result = CheckEligibility(caseRun);

        // Must stop here on nullopt, because the next line dereferences the result.
        ASSERT_TRUE(result.has_value());
        EXPECT_EQ(*result, c.result);
        EXPECT_EQ(caseState.FromVersion, c.fromAfter);
        EXPECT_EQ(caseState.UpdateLanguage, c.updateLanguage);
        EXPECT_EQ(caseState.ToVersion, "1.1");
        EXPECT_EQ(caseState.InstalledLanguage, c.installedLanguage);
        // The default 1.0 is set only once Patch has been read: with an empty Version and an
        // absent Patch, as in "FIRST and a blank", InstalledVersion stays empty.
        EXPECT_EQ(caseState.InstalledVersion, c.installedVersion);
        EXPECT_EQ(caseState.InstalledPatch, c.installedPatch);
        // Has to come after the gate, since the text is built from the fields the gate left in the
        // state.
        EXPECT_EQ(RefusalText(caseState, *result), c.refusal);
        for (const auto& [name, text] : before) {
            SCOPED_TRACE(name);
            const auto* value = caseOs.Value(kRecordKey, name);
            bool created = std::find(c.created.begin(), c.created.end(), name) != c.created.end();
            if (text) {
                ASSERT_NE(value, nullptr);
                EXPECT_EQ(caseOs.StringValue(kRecordKey, name), *text);
                // The text alone would not reveal an empty value rewritten as 1024 zeros: both
                // read as empty, but the size must still be 1.
                EXPECT_EQ(value->data.size(), text->size() + 1);  // untouched
            } else if (created) {
                ASSERT_NE(value, nullptr);
                EXPECT_EQ(value->type, kRegSz);
                EXPECT_EQ(value->data, kCreatedEmpty);
            } else {
                EXPECT_EQ(value, nullptr);
            }
        }
        EXPECT_EQ(caseOs.keys.size(), 1u);
        EXPECT_EQ(caseOs.keyOpens, caseOs.keyCloses);
    }
}

TEST_F(Gate, ManifestLinesEndInCrLfCrOrLfAndKeepTheirBlanks) {
    struct Case { std::string manifest; std::string from, language, to; };
    const Case cases[] = {
        {Manifest("ALL", "English", "1.2", "\r\n"), "ALL", "English", "1.2"},
        {Manifest("ALL", "English", "1.2", "\n"), "ALL", "English", "1.2"},
        {Manifest("ALL", "English", "1.2", "\r"), "ALL", "English", "1.2"},
        {Manifest(" ALL", "English ", " 1.2 ", "\r\n"), " ALL", "English ", " 1.2 "},
        // Five lines: no ToVersion.
        {"x\r\nALL\r\nx\r\nx\r\nEnglish", "ALL", "English", ""},
        // Last line without its line end.
        {"x\r\nALL\r\nx\r\nx\r\nEnglish\r\nx\r\nx\r\n1.2", "ALL", "English", "1.2"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.manifest);
        UpdateState fresh;
        RunContext caseRun{fresh, os, screens};
        fresh.ManifestText = c.manifest;
        os.SetString(kRecordKey, "Language", "English");
        auto result = CheckEligibility(caseRun);
        EXPECT_EQ(fresh.FromVersion, c.from);
        EXPECT_EQ(fresh.UpdateLanguage, c.language);
        EXPECT_EQ(fresh.ToVersion, c.to);
        // Anything but an exact "ALL" and "English" is refused.
        EXPECT_EQ(result, c.from == "ALL" && c.language == "English" ? GateResult::Eligible
                                                                        : GateResult::WrongLanguage);
    }
}

TEST_F(Gate, ShortManifestLeavesTheLanguageEmptyAndIsRefused) {
    state.ManifestText = "x\r\nFIRST\r\nx\r\n";
    EXPECT_EQ(CheckEligibility(run), GateResult::WrongLanguage);
    EXPECT_EQ(state.UpdateLanguage, "");
    EXPECT_EQ(state.ToVersion, "");
    EXPECT_EQ(RefusalText(state, GateResult::WrongLanguage),
              kWrongLanguage + "\nUpdate works with: \nYour language:      English");
}

TEST_F(Gate, MissingManifestTouchesNoRecordValue) {
    // Without manifest text the gate has no answer, which is nullopt and not a refusal. ToVersion
    // carries an error text instead, and the key is not even opened.
    auto result = CheckEligibility(run);
    EXPECT_EQ(result, std::nullopt);
    EXPECT_EQ(os.Calls(Op::RegOpen), 0);
    EXPECT_EQ(state.ToVersion, " - Error -");
    EXPECT_EQ(os.keys.begin()->second.values.size(), 1u);  // InstallPath only
}

// A value too large for the buffer holds data we cannot see; a FIRST or ALL run must not
// replace it by the empty value, whichever of the three it is.
TEST_F(Gate, ValueTooLargeIsNeverOverwritten) {
    const char* names[] = {"Language", "Version", "Patch"};
    // The names stand in the order the gate reads them. At index 2, Language and Version are
    // absent and get created, Language counts as English and passes, and the gate stops at the
    // oversized Patch after two RegSet calls.
    for (int index = 0; index < 3; ++index) {
        const std::string name = names[index];
        for (const char* from : {"FIRST", "ALL"}) {
            SCOPED_TRACE(name + " " + from);
            test::FakeSystem caseOs;
            UpdateState caseState;
            RunContext caseRun{caseState, caseOs, screens};
            caseState.ManifestText = Manifest(from, "English", "1.1");
            caseOs.AddKey(kRecordKey);
            std::vector<uint8_t> big(2000, 'x');
            // A proper final zero leaves the size as the only reason for the failure: the text
            // itself is well formed.
            big.back() = 0;
            caseOs.SetRaw(kRecordKey, name, kRegSz, big);

            EXPECT_EQ(CheckEligibility(caseRun), GateResult::RegistryError);

            ASSERT_NE(caseOs.Value(kRecordKey, name), nullptr);
            EXPECT_EQ(caseOs.Value(kRecordKey, name)->data, big);
            EXPECT_EQ(caseOs.Calls(Op::RegSet), index);  // only the absent values before it were created
            EXPECT_EQ(caseOs.keyOpens, caseOs.keyCloses);
        }
    }
}

// Likewise a value that exists but whose read is refused for another reason.
TEST_F(Gate, ValueThatFailsToReadIsNotReplaced) {
    state.ManifestText = Manifest("FIRST", "English", "1.1");
    os.SetString(kRecordKey, "Language", "English");
    // The fault hits the query of this one value and lets other calls through, so Language exists
    // but cannot be read.
    os.fault = [](Op op, const std::string& subject) {
        return op == Op::RegQuery && subject == "Language" ? test::Fault::Fail : test::Fault::None;
    };
    EXPECT_EQ(CheckEligibility(run), GateResult::RegistryError);
    // FIRST creates absent values, so a failed read mistaken for absence would show as a RegSet
    // call and wipe the text.
    EXPECT_EQ(os.Calls(Op::RegSet), 0);
    EXPECT_EQ(os.StringValue(kRecordKey, "Language"), "English");
}

TEST_F(Gate, FailedCreationIsARegistryError) {
    state.ManifestText = Manifest("ALL", "English", "1.1");
    // With Language present, the first creation is that of Version; once it is refused, Patch is
    // not tried.
    os.SetString(kRecordKey, "Language", "English");
    os.FailNth(Op::RegSet, 1);  // Version
    EXPECT_EQ(CheckEligibility(run), GateResult::RegistryError);
    EXPECT_EQ(os.Value(kRecordKey, "Version"), nullptr);
    EXPECT_EQ(os.Value(kRecordKey, "Patch"), nullptr);
}

TEST(RefusalText, EligibleHasNone) {
    UpdateState state;
    EXPECT_EQ(RefusalText(state, GateResult::Eligible), "");
}

}  // namespace
}  // namespace mendlet
