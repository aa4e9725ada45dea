/*
 * Checks a build's options and input folders without writing anything, and stops at the first one
 * that would make a harmful medium. The version checks come first, as they need nothing from the
 * disk; then each input folder that exists is walked to its full depth. A refusal deep in the tree
 * passes up through every level with its reason unchanged, so the user sees the entry that caused
 * it. The count of files gathered on the same walk shows whether the new game is empty.
 */
#include "pack/refusals.h"

#include <algorithm>
#include <filesystem>
#include <system_error>
#include <type_traits>
#include <vector>

#include "pack/links.h"
#include "pack/whole_files.h"

namespace mendlet::pack {
namespace {

namespace fs = std::filesystem;

// The updater reads names through the player's ANSI code page: any other byte would name
// another file there.
bool AsciiName(const fs::path& name) {
    using Unit = std::make_unsigned_t<fs::path::value_type>;
    const auto& text = name.native();
    // Where the path's character type is a signed char, the byte 0xC3 is -61 and would pass a
    // plain comparison with 0x80; made unsigned it is 195 and is refused.
    return std::all_of(text.begin(), text.end(), [](fs::path::value_type c) { return static_cast<Unit>(c) < 0x80; });
}

// Lists folder and every folder below it, counting the regular files; false with the reason
// at the first entry refused.
bool Walk(const fs::path& folder, size_t& files, std::string& error) {
    std::error_code ec;
    fs::directory_iterator it(folder, ec);
    if (ec) {
        error = "cannot list " + Shown(folder) + " (" + ec.message() +
                "): a medium built without its files would delete them";
        return false;
    }
    // A failed increment turns the iterator into the end iterator, so the loop stops just as it
    // does after the last entry. Only the test of ec after the loop tells a full listing from a
    // broken one.
    for (; it != fs::directory_iterator(); it.increment(ec)) {
        const fs::path path = it->path();
        if (!AsciiName(path.filename())) {
            error = "the name " + Shown(path) +
                    " holds bytes outside ASCII, which the updater would read as another name: rename it";
            return false;
        }
        std::error_code statusError;
        if (IsLink(path, statusError)) {
            error = Shown(path) + " is a symbolic link or junction: mendlet-pack does not follow links, so put the "
                                  "file or folder itself there";
            return false;
        }
        // Not a link: what status says is the entry's own.
        const fs::file_status status = statusError ? fs::file_status() : it->status(statusError);
        if (statusError) {
            error = "cannot read " + Shown(path) + ": " + statusError.message();
            return false;
        }
        // Links were refused above, so the recursion cannot circle through a link back to a parent
        // folder. All levels add to the same files counter.
        if (fs::is_directory(status)) {
            if (!Walk(path, files, error)) return false;
        } else if (fs::is_regular_file(status)) {
            // An entry that is neither folder nor regular file, such as a pipe, passes without
            // being counted.
            ++files;
        }
    }
    if (ec) {
        error = "cannot list " + Shown(folder) + " completely (" + ec.message() +
                "): a medium built without its files would delete them";
        return false;
    }
    return true;
}

}  // namespace

Outcome RefuseHarmfulInputs(const BuildOptions& options, std::string& error) {
    // Without its PAD folder an installation the manifest accepts would record the new
    // version with no file changed.
    const std::string& from = options.Manifest.FromVersion;
    std::vector<std::string> served;
    for (const BaseDiscs& base : options.Inputs.Bases) served.push_back(base.Version);
    // served holds only the --base versions during this loop, so a version given both ways is
    // refused, while one repeated among the unchanged bases passes.
    for (const std::string& version : options.UnchangedBases) {
        if (std::find(std::begin(kBaseVersions), std::end(kBaseVersions), version) == std::end(kBaseVersions)) {
            error = "--unchanged-base " + version + " is not a base version of the game (1.0 or 1.01)";
            return Outcome::Refused;
        }
        if (std::find(served.begin(), served.end(), version) != served.end()) {
            error = "--unchanged-base " + version + " and --base " + version + " name the same base";
            return Outcome::Refused;
        }
    }
    served.insert(served.end(), options.UnchangedBases.begin(), options.UnchangedBases.end());
    for (const char* version : kBaseVersions) {
        // FIRST needs only base 1.0 served. Any other value needs both, so --base 1.0 alone is
        // then refused for want of 1.01.
        if (from == "FIRST" && std::string(version) != "1.0") continue;
        if (std::find(served.begin(), served.end(), version) != served.end()) continue;
        error = std::string("--from ") + from + " accepts installations of base " + version + ", and no --base " +
                version + " serves them: they would record " + options.Manifest.ToVersion +
                " with no file changed; add --base " + version + " DISC1 DISC2, or --unchanged-base " + version +
                " when the update changes nothing there";
        return Outcome::Refused;
    }

    std::error_code ec;
    // The new game must stay first, as the test for an empty folder goes by index 0.
    std::vector<fs::path> folders = {options.Inputs.NewGame};
    for (const BaseDiscs& base : options.Inputs.Bases) folders.insert(folders.end(), {base.Disc1, base.Disc2});
    for (size_t i = 0; i < folders.size(); ++i) {
        // A missing input is named later, where the plan reads it.
        if (!fs::is_directory(folders[i], ec)) continue;
        size_t files = 0;
        if (!Walk(folders[i], files, error)) return Outcome::Refused;
        // Folders that hold nothing but empty folders count 0 files too. The disc folders are not
        // held to this test.
        if (i == 0 && files == 0) {
            error = "the new game folder " + Shown(folders[i]) +
                    " holds no files: the medium would delete every game file";
            return Outcome::Refused;
        }
    }
    return Outcome::Ok;
}

}  // namespace mendlet::pack
