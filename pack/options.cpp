/*
 * Checks a build's options one after another and stops at the first that fails, with the reason in
 * error and Refused as the result. The text fields come first, then the notice and program files,
 * then where the output lies relative to the inputs and whether it is free to use. The file system
 * is only queried, so a refusal leaves nothing behind.
 */
#include "pack/options.h"

#include <algorithm>
#include <iterator>
#include <system_error>
#include <utility>

#include "format/game_files.h"
#include "pack/whole_files.h"

namespace fs = std::filesystem;

namespace mendlet::pack {
namespace {

// What the updater can take for a version: a digit first, then letters, digits and dots
// (1.01, 1.1, 1.5b).
bool IsVersionText(const std::string& text) {
    // The empty test must come first, as text[0] is read next. "1.5b" passes; "v1.01" fails on its
    // first character and "1.0-2" on the hyphen.
    if (text.empty() || text[0] < '0' || text[0] > '9') return false;
    return std::all_of(text.begin(), text.end(), [](char c) {
        return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '.';
    });
}

// Whether path is folder or lies below it; both absolute and normalised.
bool Within(const fs::path& path, const fs::path& folder) {
    // Compares whole path components, not characters, so /game2 does not count as lying within
    // /game although the text begins alike.
    auto p = path.begin();
    for (auto f = folder.begin(); f != folder.end(); ++f, ++p) {
        // A path ending in a separator iterates with an empty last component. Without this stop,
        // /game/out would fail to match /game/ because "out" differs from that empty part.
        if (f->empty() && std::next(f) == folder.end()) break;  // a trailing separator
        if (p == path.end() || *p != *f) return false;
    }
    return true;
}

bool OneLine(const std::string& text) { return text.find_first_of("\r\n") == std::string::npos; }

}  // namespace

Outcome CheckOptions(const BuildOptions& options, std::string& error) {
    const std::pair<const char*, const std::string*> fields[] = {{"--from", &options.Manifest.FromVersion},
                                                                 {"--language", &options.Manifest.UpdateLanguage},
                                                                 {"--to", &options.Manifest.ToVersion}};
    for (const auto& [option, value] : fields) {
        if (!OneLine(*value)) {
            error = std::string(option) + " must not hold a line break";
            return Outcome::Refused;
        }
    }
    const std::string& from = options.Manifest.FromVersion;
    if (from != "FIRST" && from != "ALL" && from != "OPT") {
        std::string upper = from;
        // Upper-cased only to recognise a keyword in the wrong case: "First" is refused with the
        // advice to write FIRST. This has to precede the version check, which would refuse it too
        // but with a less helpful reason.
        for (char& c : upper) c = static_cast<char>(c >= 'a' && c <= 'z' ? c - 'a' + 'A' : c);
        if (upper == "FIRST" || upper == "ALL" || upper == "OPT") {
            error = "--from " + from + ": the updater compares it exactly, so write " + upper;
            return Outcome::Refused;
        }
        if (!IsVersionText(from)) {
            error = "--from " + from + " is neither FIRST, ALL, OPT nor a version (such as 1.01)";
            return Outcome::Refused;
        }
    }
    const std::string& language = options.Manifest.UpdateLanguage;
    std::vector<std::string> known(std::begin(kGameLanguages), std::end(kGameLanguages));
    known.insert(known.end(), options.ExtraLanguages.begin(), options.ExtraLanguages.end());
    if (std::find(known.begin(), known.end(), language) == known.end()) {
        std::string list, spelled;
        for (const std::string& name : known) {
            list += (list.empty() ? "" : ", ") + name;
            // The names are compared without case only to find a spelling to suggest: "german" is
            // still refused, but the message says to write German.
            if (LowerName(name) == LowerName(language)) spelled = name;
        }
        error = "--language " + language + " is not a language of the game as installations record it (" + list +
                "; the updater compares exactly): " + (spelled.empty() ? "" : "write " + spelled + ", or ") +
                "add it with --add-language " + language;
        return Outcome::Refused;
    }
    // With an error code passed, a path that cannot be queried counts as no regular file and is
    // refused here instead of throwing.
    std::error_code ec;
    if (!fs::is_regular_file(options.Notice, ec)) {
        error = "the notice " + Shown(options.Notice) + " is not a readable file";
        return Outcome::Refused;
    }
    if (options.Exe && !fs::is_regular_file(*options.Exe, ec)) {
        error = "the program " + Shown(*options.Exe) + " is not a readable file";
        return Outcome::Refused;
    }
    // A medium inside the new game or a disc would become part of the next build's input.
    const fs::path out = fs::weakly_canonical(fs::absolute(options.Out), ec);
    std::vector<fs::path> inputs = {options.Inputs.NewGame};
    for (const BaseDiscs& base : options.Inputs.Bases) inputs.insert(inputs.end(), {base.Disc1, base.Disc2});
    for (const fs::path& input : inputs) {
        const fs::path folder = fs::weakly_canonical(fs::absolute(input), ec);
        // An empty folder has no components to compare, so Within would answer true and refuse
        // whatever output was given.
        if (!folder.empty() && Within(out, folder)) {
            error = "the output " + Shown(options.Out) + " lies inside the input " + Shown(input) +
                    "; choose a folder outside the new game and the discs";
            return Outcome::Refused;
        }
    }
    // A missing output passes, and so does an empty folder. A file is refused by the is_directory
    // test before is_empty is asked, and a folder whose contents cannot be listed counts as not
    // empty.
    if (fs::exists(options.Out, ec) && !(fs::is_directory(options.Out, ec) && fs::is_empty(options.Out, ec))) {
        error = "the output " + Shown(options.Out) + " exists and is not an empty folder";
        return Outcome::Refused;
    }
    return Outcome::Ok;
}

}  // namespace mendlet::pack
