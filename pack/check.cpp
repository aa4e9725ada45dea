/*
 * Replans the update from the same inputs a build takes and holds the finished medium against that
 * plan. Findings fall into two groups: a fault of the medium becomes a line in problems and the
 * check goes on, while an input that cannot be planned or read ends it early with error set. As it
 * walks the PAD files it also works out, in needed, what the hash list ought to say. The stored
 * list is parsed and compared only after all bases are done, because needed is complete only then.
 */
#include "pack/check.h"

#include <map>
#include <new>
#include <system_error>
#include <unordered_map>

#include "format/game_files.h"
#include "format/manifest.h"
#include "format/medium_files.h"
#include "format/pad_format.h"
#include "pack/game_list.h"
#include "pack/medium.h"
#include "pack/verify_pad.h"
#include "pack/whole_files.h"
#include "platform/span_stream.h"

namespace fs = std::filesystem;

namespace mendlet::pack {

// Refused means the inputs gave no plan, Failed that the check could not be finished, Mismatch
// that it finished with at least one problem. On Failed, lines and problems keep what was gathered
// up to that point, so they are not a full result. On Mismatch, error carries no reason; the
// reasons are in problems.
Outcome CheckMedium(const fs::path& medium, const PackInputs& inputs, std::vector<std::string>& lines,
                    std::vector<std::string>& problems, std::string& error) {
    lines.clear();
    problems.clear();
    try {
        std::vector<BasePlan> plan;
        std::vector<GameFile> game;
        if (!PlanMedium(inputs, plan, error, {}, 0, &game)) return Outcome::Refused;
        std::unordered_map<std::string, std::string> made;  // piece hashes of what PAD files make, by name

        std::vector<uint8_t> manifestBytes, noticeBytes;
        // Takes the read errors that are dropped, since each such failure gets a problem line with
        // its own wording.
        std::string ignored;
        const bool manifest = ReadWholeFile(medium / kManifestFile, manifestBytes, ignored);
        if (manifest) {
            const UpdateManifest m = ParseManifest(std::string(manifestBytes.begin(), manifestBytes.end()));
            lines.push_back("manifest: from " + m.FromVersion + ", language " + m.UpdateLanguage + ", to " + m.ToVersion);
        } else {
            problems.push_back("no manifest " + Shown(medium / kManifestFile));
        }
        std::error_code ec;
        // Players start the update from the medium: without the program beside the manifest
        // there is nothing to run. Windows finds it whatever its case.
        bool program = false;
        // A folder of that name does not count. If the medium itself cannot be listed, ec is set,
        // the loop never runs and the program is reported as missing.
        for (fs::directory_iterator it(medium, ec), end; !ec && it != end; it.increment(ec))
            program = program || (LowerName(it->path().filename().string()) == "mendlet.exe" && it->is_regular_file(ec));
        if (!program) problems.push_back("no mendlet.exe beside " + Shown(medium / kManifestFile) + " (build --exe puts it there)");
        const fs::path noticePath = MediumPath(medium, kNoticeFile);
        const bool notice = fs::is_regular_file(noticePath, ec) && ReadWholeFile(noticePath, noticeBytes, ignored);
        if (!notice) problems.push_back("no notice " + Shown(noticePath));

        HashList needed;  // what the hash list must say, from the medium's own files
        // A control file that could not be read has no usable bytes here; its entry is replaced by
        // the listed one further down.
        ListControls(manifestBytes, noticeBytes, needed);
        for (const BasePlan& base : plan) {
            const fs::path folder = PadFolderPath(medium, base.Version);
            struct Pad {
                fs::path Path;
                PadHeader Header;
            };
            // Lower-casing lets "Data.bin" in a header meet "DATA.BIN" in the plan, both under the
            // key "data.bin". What is still in the map after the changes are handled belongs to no
            // change.
            std::map<std::string, Pad> pads;  // by lower-cased target name
            // If the base's folder cannot be opened the loop is skipped, pads stays empty and each
            // change of that base is reported below as having no PAD file.
            for (fs::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
                if (!it->is_regular_file(ec)) continue;
                std::vector<uint8_t> bytes;
                PadHeader header;
                if (ReadWholeFile(it->path(), bytes, ignored)) {
                    SpanStream stream(bytes);
                    if (ReadPadHeaderFields(stream, header) == PadRead::Ok) {
                        const std::string name = header.TargetName();
                        // Of two PAD files for one target the first one met stays in the map and
                        // is verified; the other gets only this problem line.
                        if (!pads.emplace(LowerName(name), Pad{it->path(), header}).second)
                            problems.push_back(base.Version + ": two PAD files for " + name);
                        continue;
                    }
                }
                // Reached both when the file cannot be read and when its header does not parse.
                problems.push_back(base.Version + ": " + Shown(it->path()) + " has no readable header");
            }
            for (const FileChange& change : base.Changes) {
                const auto found = pads.find(LowerName(change.Name));
                if (found == pads.end()) {
                    problems.push_back(base.Version + ": no PAD file for " + change.Name + " (kind " +
                                       KindText(change.Kind) + ")");
                    continue;
                }
                std::vector<uint8_t> pad, now, old;
                std::string problem;
                const fs::path& padPath = found->second.Path;
                // Only the inputs a kind uses are read: a delete needs neither copy, a patch needs
                // both, any other kind just the new file. A failed read ends the check, as nothing
                // could be said about this change.
                if (!ReadWholeFile(padPath, pad, problem) ||
                    (change.Kind != kKindDelete && !ReadWholeFile(change.NewPath, now, problem)) ||
                    (change.Kind == kKindPatch && !ReadWholeFile(change.OldPath, old, problem))) {
                    error = problem;
                    return Outcome::Failed;
                }
                ListPad(PadFolderFor(base.Version) + padPath.filename().string(), change.Kind, found->second.Header, pad,
                        now, old, needed);
                // back() is the entry for this very change, so this must directly follow ListPad.
                // The hash is kept to spare hashing the same new file again below; with several
                // bases, the first one's hash stays.
                if (change.Kind != kKindDelete) made.emplace(LowerName(change.Name), needed.Produced.back().Hash);
                problem = Verify(pad, change, old, now);
                const std::string where = base.Version + ": " + padPath.filename().string() + " " +
                                          KindText(change.Kind) + " " + change.Name;
                if (problem.empty()) lines.push_back(where + ": ok");
                else problems.push_back(where + ": " + problem);
                // Must come last in the loop body, because padPath refers into the entry being
                // erased.
                pads.erase(found);
            }
            for (const auto& [name, unneeded] : pads)
                problems.push_back(base.Version + ": " + Shown(unneeded.Path) + " is for a file the update does not change");
        }
        // The updater verifies what it applies against this list, so a list out of step with the
        // files stops every player's update.
        std::vector<uint8_t> listBytes;
        HashList listed;
        const fs::path listPath = MediumPath(medium, kHashListPath);
        if (!ReadWholeFile(listPath, listBytes, ignored))
            problems.push_back("no hash list " + Shown(listPath) + ": the updater could not verify the medium");
        else if (!ParseHashList(std::string(listBytes.begin(), listBytes.end()), listed))
            problems.push_back("the hash list " + Shown(listPath) + " is damaged");
        else {
            // A control file that is missing is a problem of its own, named above.
            const auto takeListed = [&](const char* path) {
                // Puts the list's own entry in place of the computed one, so that comparing finds
                // no difference for this file and its absence is not reported twice. If the list
                // has no such entry, neither side has one.
                std::erase_if(needed.Controls, [&](const HashEntry& e) { return e.Path == path; });
                if (const HashEntry* entry = HashIndex(listed.Controls).Find(path)) needed.Controls.push_back(*entry);
            };
            // The versions and language come from the manifest; without it, the list's own values
            // are taken over, so they cannot differ.
            if (!manifest) {
                needed.FromVersion = listed.FromVersion, needed.UpdateLanguage = listed.UpdateLanguage;
                needed.ToVersion = listed.ToVersion;
                takeListed(kManifestFile);
            }
            if (!notice) takeListed(kNoticeFile);
            for (std::string& difference : HashListDifferences(needed, listed)) problems.push_back(std::move(difference));
            for (GameFile& file : game) {
                // Files that already have a hash are left alone, and those a PAD file makes reuse
                // the hash from made. Only the rest are read from disk, where a failure ends the
                // check.
                if (!file.PieceHash.empty()) continue;
                if (const auto found = made.find(LowerName(file.Name)); found != made.end()) file.PieceHash = found->second;
                else if (!PieceHashOfFile(file.Path, file.PieceHash, error)) return Outcome::Failed;
            }
            CompareGameEntries(game, plan, listed, lines, problems);
        }
        return problems.empty() ? Outcome::Ok : Outcome::Mismatch;
    } catch (const std::bad_alloc&) {
        // This handler has to stand before the general one, as std::bad_alloc is itself a
        // std::exception. Both fall through to Failed.
        error = "out of memory";
    } catch (const std::exception& e) {
        error = e.what();
    }
    return Outcome::Failed;
}

}  // namespace mendlet::pack
