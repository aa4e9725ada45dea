#include "pack/links.h"

#include <vector>

#include "pack/whole_files.h"

namespace fs = std::filesystem;

namespace mendlet::pack {
namespace {

// Walks path depth first, checking each entry before it is entered; with remove, removes each
// one once what it holds is gone.
Outcome Walk(const fs::path& path, bool remove, fs::path& link, std::string& error) {
    std::error_code ec;
    if (IsLink(path, ec)) {
        link = path;
        error = Shown(path) + " is a symbolic link or junction";
        return Outcome::Refused;
    }
    if (ec) {
        error = "cannot read " + Shown(path) + ": " + ec.message();
        return Outcome::Failed;
    }
    // Not a link: what status says is the entry's own.
    if (fs::is_directory(path, ec)) {
        // Listed first: removing entries while a folder is read may skip some.
        std::vector<fs::path> entries;
        fs::directory_iterator it(path, ec);
        for (; !ec && it != fs::directory_iterator(); it.increment(ec)) entries.push_back(it->path());
        if (ec) {
            error = "cannot list " + Shown(path) + ": " + ec.message();
            return Outcome::Failed;
        }
        for (const fs::path& entry : entries) {
            const Outcome outcome = Walk(entry, remove, link, error);
            if (outcome != Outcome::Ok) return outcome;
        }
    }
    // Gone already is as good as removed.
    if (remove && !fs::remove(path, ec) && ec) {
        error = "cannot remove " + Shown(path) + ": " + ec.message();
        return Outcome::Failed;
    }
    return Outcome::Ok;
}

}  // namespace

bool FindLink(const fs::path& folder, fs::path& link, std::string& error) {
    link.clear();
    const Outcome outcome = Walk(folder, false, link, error);
    if (outcome == Outcome::Refused) error.clear();
    return outcome != Outcome::Failed;
}

Outcome RemoveWithoutLinks(const fs::path& folder, std::string& error) {
    fs::path link;
    return Walk(folder, true, link, error);
}

}  // namespace mendlet::pack
