/*
 * Works out which files a power cut leaves, from two maps of names, one current and one as of the
 * last volume flush, and a journal of the changes between them. Data is tracked apart from names,
 * under an id that follows a file through renames. Flushing a volume moves its journal entries
 * into the durable names, while After replays a prefix of the journal on a copy, so one state can
 * be tried with many losses. Current bytes are read from the host files when needed, which is why
 * removals and renames must be reported before they happen.
 */
#include "support/power_loss.h"

#include <sys/stat.h>

#include <algorithm>
#include <fstream>
#include <sstream>

namespace fs = std::filesystem;

namespace mendlet::test {

DiskModel::DiskModel(fs::path root, std::function<bool(const std::string&)> tracked,
                     std::function<uint32_t(const fs::path&)> attributes)
    : root_(std::move(root)), tracked_(std::move(tracked)), attributes_(std::move(attributes)) {
    std::error_code ec;
    // If the root can't be opened, the iterator starts at its end and the model starts empty.
    for (auto it = fs::recursive_directory_iterator(root_, ec); it != fs::recursive_directory_iterator(); ++it) {
        const std::string relative = Relative(it->path());
        // Links are not modelled: neither they nor what lies behind them.
        if (!tracked_(relative) || it->is_symlink(ec)) {
            // Without this the walk would still enter a folder just turned down. Whatever lies
            // below such a folder stays out too, even paths tracked_ would accept.
            it.disable_recursion_pending();
            continue;
        }
        Entry entry{nextId_++, it->is_directory(ec), attributes_(it->path())};
        now_[relative] = entry;
        if (!entry.folder) flushed_[entry.id] = Read(relative);
    }
    durable_ = now_;
}

std::string DiskModel::Relative(const fs::path& host) const { return host.lexically_relative(root_).generic_string(); }

// "C/Games/TQ" gives "C"; a path with no slash is its own volume, since substr then takes it
// whole.
std::string DiskModel::Volume(const std::string& relative) { return relative.substr(0, relative.find('/')); }

DiskModel::Data DiskModel::Read(const std::string& relative) const {
    const fs::path host = root_ / relative;
    Data data;
    std::ifstream in(host, std::ios::binary);
    std::stringstream bytes;
    bytes << in.rdbuf();
    data.bytes = bytes.str();
    struct stat st {};
    if (::stat(host.c_str(), &st) == 0) data.time = st.st_mtime;
    return data;
}

// Searches by id because the file may have been renamed since it was written. A file with no name
// left falls back to the bytes saved when it lost it, then to its last flushed data.
DiskModel::Data DiskModel::Current(uint64_t id) const {
    for (const auto& [relative, entry] : now_)
        if (entry.id == id) return Read(relative);
    auto seen = lastSeen_.find(id);
    return seen != lastSeen_.end() ? seen->second : flushed_.at(id);
}

void DiskModel::Apply(Names& names, const Change& change) {
    switch (change.kind) {
        case Change::Create:
            names[change.path] = change.entry;
            break;
        case Change::Remove:
            names.erase(change.path);
            break;
        case Change::Rename:
            if (auto it = names.find(change.path); it != names.end()) {
                const Entry moved = it->second;
                // Erased before the new name is set, so a rename onto the same name keeps the
                // entry instead of deleting it.
                names.erase(it);
                names[change.to] = moved;
            }
            break;
        case Change::Attributes:
            if (auto it = names.find(change.path); it != names.end()) it->second.attributes = change.entry.attributes;
            break;
    }
}

void DiskModel::Created(const fs::path& host, bool folder) {
    const std::string relative = Relative(host);
    if (!tracked_(relative)) return;
    // A fresh id even where the name was used before, so this file's data never mixes with that of
    // an earlier file of that name.
    Change change{Change::Create, relative, {}, Entry{nextId_++, folder, 0}};
    // A new file's name may reach the disk before any of its data: it is empty there.
    if (!folder) flushed_[change.entry.id] = Data{};
    Apply(now_, change);
    journal_.push_back(change);
}

void DiskModel::Removing(const fs::path& host) {
    const std::string relative = Relative(host);
    auto it = now_.find(relative);
    if (!tracked_(relative) || it == now_.end()) return;
    // A cut that undoes the removal brings the name back, and by then the host file is gone. A
    // file not written since its flush needs no copy, as flushed_ already has its bytes.
    if (dirty_.count(it->second.id)) lastSeen_[it->second.id] = Read(relative);
    Change change{Change::Remove, relative, {}, {}};
    Apply(now_, change);
    journal_.push_back(change);
}

void DiskModel::Renaming(const fs::path& from, const fs::path& to) {
    const std::string source = Relative(from), target = Relative(to);
    if (!tracked_(source) || !now_.count(source)) return;
    // The file being replaced loses its name here as in Removing, so its unflushed bytes are saved
    // while the host still has them.
    if (auto replaced = now_.find(target); replaced != now_.end() && dirty_.count(replaced->second.id))
        lastSeen_[replaced->second.id] = Read(target);
    Change change{Change::Rename, source, target, {}};
    Apply(now_, change);
    journal_.push_back(change);
}

void DiskModel::AttributesSet(const fs::path& host, uint32_t attributes) {
    const std::string relative = Relative(host);
    auto it = now_.find(relative);
    if (!tracked_(relative) || it == now_.end() || it->second.attributes == attributes) return;
    Change change{Change::Attributes, relative, {}, Entry{0, false, attributes}};
    Apply(now_, change);
    journal_.push_back(change);
}

void DiskModel::Wrote(const fs::path& host) {
    auto it = now_.find(Relative(host));
    if (it != now_.end()) dirty_.insert(it->second.id);
}

void DiskModel::Flushed(const fs::path& host) {
    const std::string relative = Relative(host);
    auto it = now_.find(relative);
    if (it == now_.end()) return;
    // Only data is settled here; the journal is left alone. A new file flushed this way is still
    // absent after a cut with namesKept 0 until its volume is flushed.
    flushed_[it->second.id] = Read(relative);
    dirty_.erase(it->second.id);
}

void DiskModel::VolumeFlushed(const fs::path& host) {
    const std::string volume = Volume(Relative(host));
    std::vector<Change> rest;
    for (const Change& change : journal_) {
        // Changes to other volumes stay pending in their order. With a creation on C, one on D and
        // a rename on C, flushing C leaves just the creation on D.
        if (Volume(change.path) == volume) Apply(durable_, change);
        else rest.push_back(change);
    }
    journal_ = std::move(rest);
    // Every file of the volume as it stands, also one whose change the double did not report.
    for (const auto& [relative, entry] : now_) {
        if (entry.folder || Volume(relative) != volume) continue;
        flushed_[entry.id] = Read(relative);
        dirty_.erase(entry.id);
    }
    // A file no name can bring back has nothing left to lose.
    std::set<uint64_t> named;
    for (const Names* names : {&now_, &durable_})
        for (const auto& item : *names) named.insert(item.second.id);
    // A file created and then removed is in neither map, yet a cut that keeps only its creation
    // brings it back, so ids in the journal count as named.
    for (const Change& change : journal_) named.insert(change.entry.id);
    std::erase_if(dirty_, [&](uint64_t id) { return !named.count(id); });
}

void DiskModel::Adopt(const fs::path& host) {
    const std::string relative = Relative(host);
    if (!tracked_(relative)) return;
    std::error_code ec;
    fs::path path;
    for (const auto& part : fs::path(relative)) {
        // Grows part by part, so "C/Games/a.exe" settles "C", then "C/Games", then the file
        // itself.
        path /= part;
        const std::string key = path.generic_string();
        const bool folder = fs::is_directory(root_ / key, ec);
        auto it = now_.find(key);
        // A known path keeps its id, so data and journal entries already filed under it still
        // match.
        Entry entry = it != now_.end() ? it->second : Entry{nextId_++, folder, 0};
        entry.folder = folder;
        entry.attributes = attributes_(root_ / key);
        now_[key] = durable_[key] = entry;
        if (!folder) {
            flushed_[entry.id] = Read(key);
            dirty_.erase(entry.id);
        }
    }
}

void DiskModel::Forget(const fs::path& folder) {
    // The closing slash keeps the folder itself and its neighbours: forgetting "C/Games" leaves
    // "C/Games2/x" in place.
    const std::string prefix = Relative(folder) + "/";
    auto below = [&](const std::string& path) { return path.rfind(prefix, 0) == 0; };
    for (Names* names : {&now_, &durable_})
        std::erase_if(*names, [&](const auto& item) { return below(item.first); });
    // Changes touching the folder at either end go too, or a later replay could bring the dropped
    // names back.
    std::erase_if(journal_, [&](const Change& change) { return below(change.path) || below(change.to); });
}

DiskFile DiskModel::FileAfter(const Entry& entry, DataLoss loss) const {
    const Data& flushed = flushed_.at(entry.id);
    Data data = flushed;
    if (dirty_.count(entry.id) && loss != DataLoss::Lost) {
        const Data now = Current(entry.id);
        if (loss == DataLoss::Kept) {
            data = now;
        } else {
            const size_t blocks = (now.bytes.size() + kBlockSize - 1) / kBlockSize;
            // 10000 bytes make 3 blocks, of which 3 / 2 = 1 is new, so torn is 4096. A file of a
            // single block gets none of its new data.
            const size_t torn = std::min(blocks / 2 * kBlockSize, now.bytes.size());
            data.bytes = now.bytes.substr(0, torn);
            if (flushed.bytes.size() > torn) data.bytes += flushed.bytes.substr(torn, now.bytes.size() - torn);
            // The length is the new one. With 6000 flushed bytes in that example, 4096 to 5999 are
            // old and the rest up to 10000 are zeros.
            data.bytes.resize(now.bytes.size(), '\0');
        }
    }
    // Attributes come from the entry, so they depend on which name changes were kept, not on the
    // data loss.
    return DiskFile{data.bytes, data.time, entry.attributes};
}

DiskTree DiskModel::After(const PowerLoss& loss) const {
    Names names = durable_;
    // With a journal that creates tmp, removes x and renames tmp to x, keeping 2 changes leaves
    // tmp and no x.
    for (size_t i = 0; i < loss.namesKept && i < journal_.size(); ++i) Apply(names, journal_[i]);
    DiskTree tree;
    for (const auto& [relative, entry] : names) {
        if (entry.folder) tree.folders.insert(relative);
        else tree.files[relative] = FileAfter(entry, loss.data);
    }
    return tree;
}

}  // namespace mendlet::test
