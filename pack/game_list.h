#pragma once
// The hash list's "game" and "same" entries: which files of the new version players can check,
// and which of them each base's discs hold as they are, so that a damaged one can be copied back.
// --no-check patterns leave out the files the game rewrites itself.

#include <filesystem>
#include <string>
#include <utility>
#include <vector>

#include "format/hash_list.h"
#include "pack/plan.h"

namespace mendlet::pack {

// A game file's path in the game folder: "Bin\tamsel.exe", "Resources\tq00.mrf", "readme.txt".
std::string GamePath(const std::string& name);

// Whether a --no-check pattern takes a game file: "*" stands for any run of characters, "?" for
// any one, compared without regard to case. A pattern with a folder ("Bin\*.cfg", "/" taken for
// "\") is compared with the file's path in the game folder, one without with its name alone.
bool MatchesNoCheck(const std::string& pattern, const std::string& name);

// For each pattern, the files it leaves out, in the new version's order.
std::vector<std::vector<const GameFile*>> LeftOutBy(const std::vector<GameFile>& game,
                                                    const std::vector<std::string>& patterns);

struct GameListing {
    std::vector<HashEntry> Game, Same;
    // (base version, file) for each listed file that no PAD file of the base's folder makes and
    // none of its discs holds: players of that base can check it but not repair it.
    std::vector<std::pair<std::string, const GameFile*>> CheckOnly;
};

// The entries for every file no pattern leaves out, in the new version's order, each with the
// piece hash its GameFile carries; "same" entries base by base. unchangedBases: those served by
// an empty PAD folder, whose discs the tool has not seen.
GameListing ListGame(const std::vector<GameFile>& game, const std::vector<BasePlan>& plan,
                     const std::vector<std::string>& unchangedBases, const std::vector<std::string>& noCheck);

// The piece hash of a file; false with a reason when it cannot be read.
bool PieceHashOfFile(const std::filesystem::path& path, std::string& hex, std::string& error);

// Where a list's "game" and "same" entries depart from the new version and the given bases'
// discs: a problem for each entry that would make players' repair report a sound file as damaged
// or copy the wrong bytes; a line, "note: ...", for each file the list leaves out, which only
// narrows what repair does. game: each file with its piece hash.
void CompareGameEntries(const std::vector<GameFile>& game, const std::vector<BasePlan>& plan, const HashList& listed,
                        std::vector<std::string>& lines, std::vector<std::string>& problems);

}  // namespace mendlet::pack
