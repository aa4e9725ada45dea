/*
 * Matches game file names against wildcard patterns, builds the hash list's entries from the plan,
 * and compares a finished list with the same data. Names go through LowerName before they are
 * compared or used as keys here, so differences of case do not count. Both LeftOutBy and ListGame
 * decide through MatchesNoCheck, so a pattern takes the same files in either. ListGame and
 * CompareGameEntries use the piece hashes already in each GameFile, so those must be filled in
 * before the call; PieceHashOfFile computes one from disk.
 */
#include "pack/game_list.h"

#include <map>
#include <set>
#include <unordered_map>
#include <unordered_set>

#include "format/game_files.h"
#include "format/hashes.h"
#include "format/pad_format.h"
#include "pack/whole_files.h"

namespace fs = std::filesystem;

namespace mendlet::pack {
namespace {

// Backtracks to the last "*" only: linear in practice, and never worse than the two lengths'
// product, whatever the pattern.
bool Wildcard(const std::string& pattern, const std::string& text) {
    // star is the place of the last "*" met, and resume the first text position not yet given to
    // it. With "*.cfg" and "a.b.cfg", the first "." matches, "b" fails against "c", and the star
    // takes one more character at a time until the second "." starts the match that reaches the
    // end.
    size_t p = 0, t = 0, star = std::string::npos, resume = 0;
    while (t < text.size()) {
        // Tested before the plain comparison, so that a "*" in the pattern is a wildcard even
        // where the text holds a "*" too.
        if (p < pattern.size() && pattern[p] == '*') {
            star = p++;
            resume = t;
        } else if (p < pattern.size() && (pattern[p] == '?' || pattern[p] == text[t])) {
            ++p, ++t;
        } else if (star != std::string::npos) {
            p = star + 1;
            t = ++resume;
        } else {
            return false;
        }
    }
    while (p < pattern.size() && pattern[p] == '*') ++p;
    // The text is used up here, so whatever is left of the pattern must be stars, which may stand
    // for nothing.
    return p == pattern.size();
}

// One matching pattern is enough; with no patterns nothing is left out.
bool LeftOut(const std::vector<std::string>& patterns, const std::string& name) {
    for (const std::string& pattern : patterns)
        if (MatchesNoCheck(pattern, name)) return true;
    return false;
}

}  // namespace

std::string GamePath(const std::string& name) { return SubfolderPrefix(GameSubfolder(name)) + name; }

bool MatchesNoCheck(const std::string& pattern, const std::string& name) {
    std::string wanted = LowerName(pattern);
    for (char& c : wanted)
        if (c == '/') c = '\\';
    const bool withFolder = wanted.find('\\') != std::string::npos;
    return Wildcard(wanted, LowerName(withFolder ? GamePath(name) : name));
}

// The result has one list per pattern, empty where nothing matched, and a file may stand in
// several. The pointers lead into game, which must outlive them.
std::vector<std::vector<const GameFile*>> LeftOutBy(const std::vector<GameFile>& game,
                                                    const std::vector<std::string>& patterns) {
    std::vector<std::vector<const GameFile*>> taken(patterns.size());
    for (size_t p = 0; p < patterns.size(); ++p)
        for (const GameFile& file : game)
            if (MatchesNoCheck(patterns[p], file.Name)) taken[p].push_back(&file);
    return taken;
}

// CheckOnly keeps pointers into game, so the caller must keep that vector alive and unmoved while
// the listing is used.
GameListing ListGame(const std::vector<GameFile>& game, const std::vector<BasePlan>& plan,
                     const std::vector<std::string>& unchangedBases, const std::vector<std::string>& noCheck) {
    GameListing listing;
    std::vector<const GameFile*> checked;
    for (const GameFile& file : game) {
        // A file left out here is in neither Game nor checked, so it cannot turn up in CheckOnly
        // either.
        if (LeftOut(noCheck, file.Name)) continue;
        checked.push_back(&file);
        listing.Game.push_back({file.Name, file.Size, file.PieceHash});
    }
    for (const BasePlan& base : plan) {
        // Names this base's players can get back: those a change other than a delete yields, and
        // those the discs hold unchanged.
        std::unordered_set<std::string> repairable;
        for (const FileChange& change : base.Changes)
            if (change.Kind != kKindDelete) repairable.insert(LowerName(change.Name));
        for (const std::string& name : base.Unchanged) {
            repairable.insert(LowerName(name));
            if (LeftOut(noCheck, name)) continue;
            HashEntry same;
            same.Path = name;
            same.Base = base.Version;
            listing.Same.push_back(std::move(same));
        }
        for (const GameFile* file : checked)
            if (!repairable.count(LowerName(file->Name))) listing.CheckOnly.emplace_back(base.Version, file);
    }
    // No plan tells what these discs hold, so each checked file is listed as check-only for them.
    for (const std::string& version : unchangedBases)
        for (const GameFile* file : checked) listing.CheckOnly.emplace_back(version, file);
    return listing;
}

// Reads the whole file into memory before hashing; hex is left alone when the read fails.
bool PieceHashOfFile(const fs::path& path, std::string& hex, std::string& error) {
    std::vector<uint8_t> bytes;
    if (!ReadWholeFile(path, bytes, error)) return false;
    hex = PieceHash(bytes);
    return true;
}

void CompareGameEntries(const std::vector<GameFile>& game, const std::vector<BasePlan>& plan, const HashList& listed,
                        std::vector<std::string>& lines, std::vector<std::string>& problems) {
    if (listed.Version < kBindingHashListVersion) return;  // a problem of its own, named by the caller
    std::unordered_map<std::string, const GameFile*> byName;
    // emplace keeps the first file if two names differ only by case.
    for (const GameFile& file : game) byName.emplace(LowerName(file.Name), &file);
    for (const HashEntry& entry : listed.Game) {
        const auto found = byName.find(LowerName(entry.Path));
        if (found == byName.end())
            problems.push_back("the hash list's \"game\" entry for " + entry.Path +
                               " names no file of the new version: players' repair would find it missing");
        else if (found->second->Size != entry.Size || found->second->PieceHash != entry.Hash)
            problems.push_back("the hash list's \"game\" entry for " + entry.Path +
                               " does not match the new version's file: players' repair would find it damaged");
    }

    // Each given base's files that its discs hold unchanged, by lower-cased name.
    std::map<std::string, std::unordered_set<std::string>> unchanged;
    for (const BasePlan& base : plan) {
        // Makes the entry even when the base has no unchanged files; otherwise its "same" entries
        // would be taken for those of a base not given.
        auto& names = unchanged[base.Version];
        for (const std::string& name : base.Unchanged) names.insert(LowerName(name));
    }
    std::set<std::string> listedSame, notGiven;  // "base|name", versions
    std::map<std::string, size_t> sameCount;
    for (const HashEntry& entry : listed.Same) {
        const std::string name = LowerName(entry.Path);
        // The key joins version and lower-cased name in the same form the last loop looks up.
        listedSame.insert(entry.Base + "|" + name);
        const auto base = unchanged.find(entry.Base);
        if (base == unchanged.end()) {
            notGiven.insert(entry.Base);
        } else if (!byName.count(name)) {
            problems.push_back("the hash list's \"same\" entry of " + entry.Base + " for " + entry.Path +
                               " names no file of the new version");
        } else if (!base->second.count(name)) {
            problems.push_back("the hash list's \"same\" entry of " + entry.Base + " for " + entry.Path +
                               " does not match the discs: they do not hold the new version's file where the "
                               "updater looks for its old copy, so players' repair would copy the wrong bytes");
        } else {
            // Only entries that passed the checks above are counted; a base without such entries
            // reads as 0 in the summary.
            ++sameCount[entry.Base];
        }
    }

    const HashIndex listedGame(listed.Game);
    std::string summary = "hash list: players can check " + std::to_string(listed.Game.size()) + " of the new version's " +
                          std::to_string(game.size()) + " files";
    for (const BasePlan& base : plan)
        summary += "; the discs of " + base.Version + " hold " + std::to_string(sameCount[base.Version]) + " of them unchanged";
    lines.push_back(summary);
    // notGiven is a set, so a version gets one note however many entries name it.
    for (const std::string& version : notGiven)
        lines.push_back("note: the hash list's \"same\" entries of " + version + " were not checked: no --base " +
                        version + " given");
    for (const GameFile& file : game) {
        const std::string name = LowerName(file.Name);
        if (!listedGame.Find(file.Name)) {
            lines.push_back("note: " + GamePath(file.Name) +
                            " has no \"game\" entry in the hash list: players' repair does not check it");
            // Without a "game" entry the file is not checked at all, so a further note about its
            // missing "same" entry would say nothing useful.
            continue;
        }
        for (const BasePlan& base : plan)
            if (unchanged[base.Version].count(name) && !listedSame.count(base.Version + "|" + name))
                lines.push_back("note: the discs of " + base.Version + " hold " + GamePath(file.Name) +
                                " as the new version has it, and the hash list has no \"same\" entry for it: "
                                "players of " + base.Version + " can check it but not repair it");
    }
}

}  // namespace mendlet::pack
