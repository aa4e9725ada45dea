#include "pack/game_list.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "format/hash_list.h"
#include "format/hashes.h"
#include "pack/build.h"
#include "pack/check.h"
#include "pack/report.h"
#include "medium_fixture.h"

namespace mendlet::pack {
namespace {

// The "game" and "same" entries of a medium's hash list, read back.
struct GameEntries {
    std::vector<std::string> game, same;  // "name size hash", "base name", in the list's order
};

GameEntries ReadGameEntries(const std::string& text) {
    HashList list;
    EXPECT_TRUE(ParseHashList(text, list));
    GameEntries entries;
    for (const HashEntry& e : list.Game) entries.game.push_back(e.Path + " " + std::to_string(e.Size) + " " + e.Hash);
    for (const HashEntry& e : list.Same) entries.same.push_back(e.Base + " " + e.Path);
    return entries;
}

// Repair checks every file of the new version against its "game" entry, and copies a file back
// from a base's discs only where a "same" entry says they hold its very bytes where the updater
// looks for its old copy.
TEST_F(Medium, GameEntriesNameEveryFileAndSameEntriesTheUnchangedOnes) {
    Put("disc101/1/cd01.idx", "");
    Put("disc101/2/cd02.idx", "");
    const std::string exe = Random(70000, 40);
    // Several of the comparing's buffers and of the hash's pieces, the last piece short.
    const std::string mrf = Random((size_t{9} << 18) + 12345, 41);
    Put("new/Bin/tamsel.exe", exe);
    Put("disc1/Bin/tamsel.exe", "version 1.0");       // 1.0: P
    Put("disc101/1/Bin/tamsel.exe", exe);             // 1.01: the same
    Put("new/Bin/tqlaunch.dll", "launcher");
    Put("disc2/Bin/tqlaunch.dll", "launcher");        // 1.0: on the disc the updater does not look on: A
    Put("disc101/1/Bin/tqlaunch.dll", "launcher");    // 1.01: the same
    Put("new/Resources/tq00.mrf", mrf);
    Put("disc1/Resources/TQ00.MRF", mrf);             // the same in both, whatever the case
    Put("disc101/1/Resources/tq00.mrf", mrf);
    Put("new/Resources/tq70.mrf", "added");           // on no disc: A
    Put("new/readme.txt", "");
    Put("disc1/readme.txt", "");                      // 1.0: the same, empty; 1.01: A
    Put("disc2/Resources/tq61.loc", "gone");          // 1.0: D, no file of the new version
    BuildOptions options = Options();
    options.Inputs.Bases.push_back({"1.01", root / "disc101/1", root / "disc101/2"});
    std::vector<BuiltFile> built;
    std::string error;
    size_t unchanged = 0;
    ASSERT_EQ(BuildMedium(options, {}, built, error, &unchanged), Outcome::Ok) << error;

    const GameEntries entries = ReadGameEntries(Get(root / "out/data/hashes.txt"));
    const auto game = [](const std::string& name, const std::string& bytes) {
        return name + " " + std::to_string(bytes.size()) + " " + PieceHash(Bytes(bytes));
    };
    EXPECT_EQ(entries.game, (std::vector<std::string>{game("tamsel.exe", exe), game("tqlaunch.dll", "launcher"),
                                                      game("tq00.mrf", mrf), game("tq70.mrf", "added"),
                                                      game("readme.txt", "")}));
    EXPECT_EQ(entries.same, (std::vector<std::string>{"1.0 tq00.mrf", "1.0 readme.txt", "1.01 tamsel.exe",
                                                      "1.01 tqlaunch.dll", "1.01 tq00.mrf"}));
    EXPECT_EQ(KindCount(built, unchanged), "P 1, A 4, D 1, unchanged 5, check only 0");

    std::vector<std::string> lines, problems;
    EXPECT_EQ(CheckMedium(root / "out", options.Inputs, lines, problems, error), Outcome::Ok)
        << (problems.empty() ? error : problems[0]);
    EXPECT_NE(std::find(lines.begin(), lines.end(),
                        "hash list: players can check 5 of the new version's 5 files; the discs of 1.0 hold 2 of "
                        "them unchanged; the discs of 1.01 hold 3 of them unchanged"),
              lines.end());
    for (const std::string& line : lines) EXPECT_FALSE(line.starts_with("note:")) << line;
}

// A base served by an empty PAD folder: the tool has not seen its discs, so its players can
// check each file but repair none. The publisher sees it in the table and in the count.
TEST_F(Medium, FilesABaseCanOnlyCheckAreShownAsSuch) {
    Put("new/Bin/tamsel.exe", "version 1.02");
    Put("disc1/Bin/tamsel.exe", "version 1.02");
    Put("new/Resources/tq70.mrf", "added");
    Put("new/Bin/options.cfg", "fullscreen=1");
    BuildOptions options = Options();
    options.Manifest.FromVersion = "ALL";
    options.UnchangedBases = {"1.01"};
    options.NoCheck = {"*.cfg"};  // not checked at all, so not "check only" either
    std::vector<BuiltFile> built;
    std::string error;
    size_t unchanged = 0;
    ASSERT_EQ(BuildMedium(options, {}, built, error, &unchanged), Outcome::Ok) << error;
    EXPECT_EQ(KindCount(built, unchanged), "P 0, A 2, D 0, unchanged 1, check only 2");
    // The table's rows, as words.
    std::vector<std::string> rows;
    std::istringstream table(FormatTable(built));
    for (std::string line; std::getline(table, line);) {
        std::istringstream words(line);
        std::string row;
        for (std::string word; words >> word;) row += (row.empty() ? "" : " ") + word;
        rows.push_back(row);
    }
    uint64_t padTotal = 0;
    for (const BuiltFile& file : built) padTotal += file.PadSize;
    ASSERT_EQ(rows.size(), 6u) << FormatTable(built);
    EXPECT_TRUE(rows[1].starts_with("1.0 A options.cfg 12 ")) << rows[1];
    EXPECT_TRUE(rows[2].starts_with("1.0 A tq70.mrf 5 ")) << rows[2];
    EXPECT_EQ(rows[3], "1.01 - tamsel.exe 12 check only");
    EXPECT_EQ(rows[4], "1.01 - tq70.mrf 5 check only");
    EXPECT_EQ(rows[5], "total 17 " + std::to_string(padTotal)) << "the PAD files' totals alone";
}

// --no-check leaves the files the game rewrites itself out of players' checks, and nothing else:
// a name alone matches in any folder, a folder narrows it; a pattern that matches nothing is
// named, since the files it meant would be reported damaged.
TEST_F(Medium, NoCheckLeavesMatchingFilesOut) {
    Put("new/Bin/tamsel.exe", "version 1.02");
    Put("disc1/Bin/tamsel.exe", "version 1.0");    // P
    Put("new/Bin/options.cfg", "fullscreen=1");
    Put("disc2/Bin/options.cfg", "fullscreen=1");  // unchanged: a "same" entry
    Put("new/Bin/session.log", "");                // A
    Put("new/Resources/tq00.mrf", "map");
    Put("disc1/Resources/tq00.mrf", "map");        // unchanged
    struct Case {
        std::vector<std::string> patterns;
        std::vector<std::string> game, same;  // names left in
        std::vector<std::string> warnings;    // the patterns named as matching nothing
    };
    const std::vector<std::string> all = {"options.cfg", "session.log", "tamsel.exe", "tq00.mrf"};  // in path order
    const Case cases[] = {
        {{}, all, {"options.cfg", "tq00.mrf"}, {}},
        {{"*.CFG", "*.log"}, {"tamsel.exe", "tq00.mrf"}, {"tq00.mrf"}, {}},
        {{"bin\\options.???"}, {"session.log", "tamsel.exe", "tq00.mrf"}, {"tq00.mrf"}, {}},
        {{"Bin/*"}, {"tq00.mrf"}, {"tq00.mrf"}, {}},
        {{"tq00.mrf"}, {"options.cfg", "session.log", "tamsel.exe"}, {"options.cfg"}, {}},
        {{"*s*n*.*"}, {"options.cfg", "tamsel.exe", "tq00.mrf"}, {"options.cfg", "tq00.mrf"}, {}},
        // tq00.mrf lives in Resources, and no file ends so.
        {{"Bin\\tq00.mrf", "*.ini", "*.log"}, {"options.cfg", "tamsel.exe", "tq00.mrf"}, {"options.cfg", "tq00.mrf"},
         {"Bin\\tq00.mrf", "*.ini"}},
    };
    std::map<std::string, std::string> pads;
    for (const Case& c : cases) {
        std::string patterns;
        for (const std::string& p : c.patterns) patterns += p + " ";
        SCOPED_TRACE(patterns);
        fs::remove_all(root / "out");
        BuildOptions options = Options();
        options.NoCheck = c.patterns;
        std::vector<std::string> warnings, notes;
        BuildEvents events;
        events.Plan.Warning = [&](const std::string& text) { warnings.push_back(text); };
        events.Note = [&](const std::string& text) { notes.push_back(text); };
        std::vector<BuiltFile> built;
        std::string error;
        ASSERT_EQ(BuildMedium(options, events, built, error), Outcome::Ok) << error;

        const GameEntries entries = ReadGameEntries(Get(root / "out/data/hashes.txt"));
        std::vector<std::string> game, same;
        for (const std::string& e : entries.game) game.push_back(e.substr(0, e.find(' ')));
        for (const std::string& e : entries.same) same.push_back(e.substr(e.find(' ') + 1));
        EXPECT_EQ(game, c.game);
        EXPECT_EQ(same, c.same);
        ASSERT_EQ(warnings.size(), c.warnings.size());
        for (size_t i = 0; i < warnings.size(); ++i)
            EXPECT_TRUE(warnings[i].starts_with("--no-check " + c.warnings[i] + " matches no file of the new version"))
                << warnings[i];
        EXPECT_EQ(notes.size(), c.patterns.size() - c.warnings.size());
        // Left out of the checks only: the PAD files are the same whatever the patterns.
        if (pads.empty()) pads = Pads();
        EXPECT_EQ(Pads(), pads);
        // Check names each file left out, and finds nothing wrong.
        std::vector<std::string> lines, problems;
        EXPECT_EQ(CheckMedium(root / "out", options.Inputs, lines, problems, error), Outcome::Ok)
            << (problems.empty() ? error : problems[0]);
        EXPECT_EQ(std::count_if(lines.begin(), lines.end(), [](const std::string& l) { return l.starts_with("note: "); }),
                  static_cast<std::ptrdiff_t>(all.size() - c.game.size()));
    }
}

TEST(NoCheck, PatternsMatchNamesOrPathsWithoutCase) {
    struct Case {
        const char* pattern;
        const char* name;
        bool matches;
    };
    const Case cases[] = {
        {"options.cfg", "OPTIONS.CFG", true},
        {"*.cfg", "options.cfg", true},
        {"*.cfg", "options.cfg.bak", false},
        {"*", "tamsel.exe", true},
        {"", "tamsel.exe", false},
        {"tamsel.ex?", "tamsel.exe", true},
        {"tamsel.ex?", "tamsel.ex", false},
        {"?", "ab", false},
        {"a*b*c", "aXbYbZc", true},
        {"a*b*c", "aXbYcZ", false},
        {"*a*a*a*a*a*b", "aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaa", false},
        {"Bin\\*.cfg", "options.cfg", true},
        {"bin/*.CFG", "options.cfg", true},
        {"Resources\\*.cfg", "options.cfg", false},
        {"*\\readme.txt", "readme.txt", false},  // a root file has no folder
        {"Resources\\tq*", "tq00.mrf", true},
        {"Bin\\*", "tq00.mrf", false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(MatchesNoCheck(c.pattern, c.name), c.matches) << c.pattern << " against " << c.name;
}

}  // namespace
}  // namespace mendlet::pack
