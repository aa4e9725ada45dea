#include "app/repair.h"

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <span>

#include "app/flows.h"
#include "format/game_files.h"
#include "format/hash_list.h"
#include "format/hashes.h"
#include "format/manifest.h"
#include "format/medium_files.h"
#include "install/installation_record.h"
#include "run/error_report.h"
#include "support/pad_writer.h"
#include "support/test_run.h"

namespace mendlet {
namespace {

using test::Op;
using test::PadWriter;
using test::ShownMessage;

constexpr const char* kGame = "C:\\Games\\TQ";
const uint32_t kStamp = DosDateTime(2003, 5, 17, 14, 30, 10);

std::span<const uint8_t> Bytes(const std::string& text) {
    return {reinterpret_cast<const uint8_t*>(text.data()), text.size()};
}

std::string Game(const std::string& relative) { return std::string(kGame) + "\\" + relative; }

// The new game's files: made by a PAD file from disc 1 (tq00.mrf) or from itself (tq22.mrf, disc
// 2), held unchanged by disc 1 (readme.txt) and disc 2 (tq23.mrf), and one no disc holds
// (tq99.mrf), which can only be checked.
struct GameFile {
    const char* path;
    const char* name;
    const char* bytes;
};
const GameFile kFiles[] = {
    {"Resources\\tq00.mrf", "tq00.mrf", "disc one new"},
    {"readme.txt", "readme.txt", "read me first"},
    {"Resources\\tq22.mrf", "tq22.mrf", "two new"},
    {"Resources\\tq23.mrf", "tq23.mrf", "unchanged two"},
    {"Resources\\tq99.mrf", "tq99.mrf", "only checked"},
};

// A game 1.0 that carries update 1.02 whole, the medium of that update, disc 1 in drive E.
class RepairWorld : public test::TestRun<> {
public:
    RepairWorld() {
        os.AddDrive('C', DriveType::Fixed);
        os.AddDrive('E', DriveType::CdRom);
        os.AddKey(kRecordKey);
        os.SetString(kRecordKey, "InstallPath", std::string(kGame) + "\\");
        os.SetString(kRecordKey, "Language", "English");
        os.SetString(kRecordKey, "Version", "1.0");
        os.SetString(kRecordKey, "Patch", "1.02");
        for (const GameFile& file : kFiles) os.PutFile(Game(file.path), file.bytes);
        os.PutFile(kManifestFile, ComposeManifest({"FIRST", "English", "1.02"}));
        os.PutFile(kNoticeFile, "Update 1.02\r\n");
        const std::string a = "data\\CD_1.0\\a.pad", b = "data\\CD_1.0\\b.pad";
        os.PutFile(a, PadWriter().Header('P', 12, "tq00.mrf", kStamp).Read(4, 4).Write(" one new"));
        os.PutFile(b, PadWriter().Header('A', 7, "tq22.mrf", kStamp).Write("two new"));

        HashList list;
        list.Version = kBindingHashListVersion;  // old copies by their fingerprints: from the discs
        list.FromVersion = "FIRST";
        list.UpdateLanguage = "English";
        list.ToVersion = "1.02";
        list.Controls = {{kManifestFile, 0, HashHex(Bytes(*os.FileBytes(kManifestFile)))},
                         {kNoticeFile, 0, HashHex(Bytes(*os.FileBytes(kNoticeFile)))}};
        list.Pads = {{a, 0, HashHex(Bytes(*os.FileBytes(a))), 'P', 12, kStamp, "tq00.mrf"},
                     {b, 0, HashHex(Bytes(*os.FileBytes(b))), 'A', 7, kStamp, "tq22.mrf"}};
        list.Produced = {{a, 12, PieceHash(Bytes("disc one new"))}, {b, 7, PieceHash(Bytes("two new"))}};
        list.Sources = {{a, 12, FingerprintBytes(Bytes("old disc one"))}};
        for (const GameFile& file : kFiles) list.Game.push_back({file.name, std::strlen(file.bytes), PieceHash(Bytes(file.bytes))});
        list.Same = {{"readme.txt", 0, "", 0, 0, 0, "", "1.0"}, {"tq23.mrf", 0, "", 0, 0, 0, "", "1.0"}};
        os.PutFile(kHashListPath, FormatHashList(list));

        InsertDisc(1);
        screens.onMessage = [this](const ShownMessage& m) {
            if (m.caption == "Insert CD") InsertDisc(2);
        };
    }

    void InsertDisc(int disc) {
        os.ClearFolder("E:\\");
        if (disc == 1) {
            os.PutFile("E:\\cd01.idx", "");
            os.PutFile("E:\\Resources\\tq00.mrf", "old disc one");
            os.PutFile("E:\\readme.txt", "read me first");
        } else {
            os.PutFile("E:\\cd02.idx", "");
            os.PutFile("E:\\Resources\\tq23.mrf", "unchanged two");
        }
    }

    void Run() {
        StartingFlow(run);
        PreparingFlow(run);
    }

    std::vector<std::string> Captions() const {
        std::vector<std::string> captions;
        for (const auto& m : screens.messages) captions.push_back(m.caption);
        return captions;
    }
};

constexpr const char* kRefusal = "This update has already been applied!\n";
constexpr const char* kQuestion =
    "This update is already installed.\nDo you want Mendlet to check the game files and repair any that are "
    "damaged or missing?";

// Offered after the gate's refusal, as it was: No ends the run with nothing read or changed.
TEST(RepairFlow, OfferedAfterTheRefusalAndNoChangesNothing) {
    RepairWorld w;
    w.screens.answers = {MessageAnswer::Ok, MessageAnswer::No};
    w.Run();
    ASSERT_EQ(w.screens.messages.size(), 2u);
    EXPECT_EQ(w.screens.messages[0].text, kRefusal);
    EXPECT_EQ(w.screens.messages[0].caption, "Error");
    EXPECT_EQ(w.screens.messages[1], (ShownMessage{Owner::Form1, kQuestion, "Repair", MessageIcon::Question,
                                               MessageButtons::YesNo}));
    EXPECT_TRUE(w.run.Ending());
    EXPECT_FALSE(w.screens.progress.shown);
    for (const GameFile& file : kFiles) EXPECT_EQ(w.os.FileBytes(Game(file.path)), file.bytes);
    EXPECT_EQ(w.os.Calls(Op::Create) + w.os.Calls(Op::Replace) + w.os.Calls(Op::RegSet), 0);
}

// Only this very update, with a list of the game's files, is offered a repair.
TEST(RepairFlow, NotOfferedElsewhere) {
    const std::pair<const char*, std::function<void(RepairWorld&)>> cases[] = {
        {"another update recorded", [](RepairWorld& w) { w.os.SetString(kRecordKey, "Patch", "1.01"); }},
        {"no hash list", [](RepairWorld& w) { w.os.RemoveFile(kHashListPath); }},
    };
    for (const auto& [what, change] : cases) {
        SCOPED_TRACE(what);
        RepairWorld w;
        change(w);
        w.Run();
        ASSERT_EQ(w.screens.messages.size(), 1u);
        EXPECT_EQ(w.screens.messages[0].caption, "Error");
        EXPECT_TRUE(w.run.Ending());
    }
}

// Each file as it is found, then the box: intact, rebuilt from its PAD file or its disc, or only
// checked. An intact game is not written to, and the record never is.
TEST(RepairFlow, ChecksEveryFileAndRebuildsWhatIsDamaged) {
    struct Case {
        const char* what;
        std::function<void(RepairWorld&)> damage;
        std::string report;
    };
    const Case cases[] = {
        {"an intact game", [](RepairWorld&) {}, "All 5 game files are intact."},
        {"damaged, missing and cut short",
         [](RepairWorld& w) {
             w.os.PutFile(Game("Resources\\tq00.mrf"), "disc one NEW");  // made by a PAD file from disc 1
             w.os.RemoveFile(Game("Resources\\tq22.mrf"));               // made by a PAD file alone
             w.os.PutFile(Game("readme.txt"), "read me");                // disc 1 holds it
             w.os.PutFile(Game("Resources\\tq23.mrf"), "unchanged tw0");  // disc 2 holds it
         },
         "These game files were damaged or missing and have been repaired:\nResources\\tq00.mrf\nreadme.txt\n"
         "Resources\\tq22.mrf\nResources\\tq23.mrf"},
        {"one that no disc holds",
         [](RepairWorld& w) {
             w.os.PutFile(Game("readme.txt"), "read me");
             w.os.PutFile(Game("Resources\\tq99.mrf"), "only checkeD");
         },
         "These game files were damaged or missing and have been repaired:\nreadme.txt\n\nThese game files could "
         "not be repaired:\nResources\\tq99.mrf\nReinstall the game from its discs, then apply this update again."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        RepairWorld w;
        c.damage(w);
        const int creates = w.os.Calls(Op::Create), replaces = w.os.Calls(Op::Replace);
        w.screens.answers = {MessageAnswer::Ok, MessageAnswer::Yes};
        w.Run();
        EXPECT_TRUE(w.run.Ending());
        ASSERT_FALSE(w.screens.messages.empty());
        EXPECT_EQ(w.screens.messages.back(),
                  (ShownMessage{Owner::Form2, c.report, "Repair", MessageIcon::Information, MessageButtons::Ok}));
        EXPECT_TRUE(w.screens.progress.shown);
        for (const GameFile& file : kFiles) {
            if (std::string(file.name) == "tq99.mrf") continue;
            EXPECT_EQ(w.os.FileBytes(Game(file.path)), file.bytes) << file.path;
        }
        EXPECT_EQ(w.os.StringValue(kRecordKey, "Patch"), "1.02");
        EXPECT_EQ(w.os.Calls(Op::RegSet), 0);
        EXPECT_EQ(w.os.FolderNames(Game("Resources")),
                  (std::vector<std::string>{"tq00.mrf", "tq22.mrf", "tq23.mrf", "tq99.mrf"}));
        if (std::string(c.what) == "an intact game") {
            EXPECT_EQ(w.os.Calls(Op::Create) - creates, 0);
            EXPECT_EQ(w.os.Calls(Op::Replace) - replaces, 0);
            EXPECT_EQ(w.os.Calls(Op::SetTime) + w.os.Calls(Op::SetAttributes) + w.os.Calls(Op::Remove), 0);
        }
    }
}

// A "game" or "same" entry must name a file of its own in the game's folders. A short name, which
// may stand for another file there, or a device, also one that only the system's reading of the
// bytes reveals, refuses the list as it is read; a path this game's folder makes too long for
// the system, once that folder is known. Either way before any disc is asked for, though the
// disc holds a file by that very name, and with nothing changed.
TEST(RepairFlow, GameFileNamesThatAreNoFileOfTheirOwnChangeNothing) {
    const std::string resources = Game("Resources\\");
    const std::string tooLong = std::string(kLongestPath - kTempSuffixLength - resources.size() + 1 - 4, 'q') + ".mrf";
    struct Case {
        std::string name;
        bool game;
        bool same;
        bool utf8;       // the active code page
        bool whenRead;   // refused as the list is read, not once the game's folder is known
    };
    const Case cases[] = {
        {"TQ00~1.MRF", true, true, false, true},
        {"TQ00~1.MRF", true, false, false, true},
        {"tq22~2.mrf", false, true, false, true},
        {"con.mrf", true, true, false, true},
        {"COM\xC2\xB9.mrf", true, false, true, true},  // COM1 under UTF-8
        {"lpt\xC2\xB2.mrf", false, true, true, true},
        {tooLong, true, true, false, false},
        {tooLong, true, false, false, false},
        {tooLong, false, true, false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE((c.name.size() > 40 ? "a name of " + std::to_string(c.name.size()) + " bytes" : c.name) +
                     (c.game ? " game" : "") + (c.same ? " same" : ""));
        RepairWorld w;
        w.os.utf8CodePage = c.utf8;
        HashList list;
        ASSERT_TRUE(ParseHashList(*w.os.FileBytes(kHashListPath), list));
        const std::string planted = "planted";
        if (c.game) list.Game.push_back({c.name, planted.size(), PieceHash(Bytes(planted))});
        if (c.same) list.Same.push_back({c.name, 0, "", 0, 0, 0, "", "1.0"});
        w.os.PutFile(kHashListPath, FormatHashList(list));
        w.screens.onMessage = [&w, &c, &planted](const ShownMessage& m) {
            if (m.caption != "Insert CD") return;
            w.InsertDisc(2);
            w.os.PutFile("E:\\Resources\\" + c.name, planted);
        };
        w.screens.answers = {MessageAnswer::Ok, MessageAnswer::Yes};

        w.Run();

        EXPECT_TRUE(w.run.Ending());
        ASSERT_FALSE(w.screens.messages.empty());
        if (c.whenRead) {
            const ShownMessage damaged{Owner::Application,
                                       std::string("Error reading file: ") + kHashListPath + kNoChangesDone, "Error",
                                       MessageIcon::Error, MessageButtons::Ok};
            EXPECT_EQ(w.screens.messages, std::vector{damaged});
        } else {
            EXPECT_EQ(w.Captions(), (std::vector<std::string>{"Error", "Repair", "Error"}));
            const std::string changed = "This file of the update is missing, damaged or changed: ";
            EXPECT_EQ(w.screens.messages.back().text, changed + kHashListPath + kNoChangesDone);
            EXPECT_FALSE(w.screens.progress.shown);
        }
        for (const GameFile& file : kFiles) EXPECT_EQ(w.os.FileBytes(Game(file.path)), file.bytes) << file.path;
        EXPECT_EQ(w.os.FolderNames(Game("Resources")),
                  (std::vector<std::string>{"tq00.mrf", "tq22.mrf", "tq23.mrf", "tq99.mrf"}));
        EXPECT_EQ(w.os.Calls(Op::Create) + w.os.Calls(Op::Replace) + w.os.Calls(Op::RegSet), 0);
        EXPECT_EQ(w.os.StringValue(kRecordKey, "Patch"), "1.02");
    }
}

}  // namespace
}  // namespace mendlet
