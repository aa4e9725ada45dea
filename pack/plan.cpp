#include "pack/plan.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <ctime>
#include <fstream>
#include <map>
#include <memory>
#include <mutex>
#include <new>
#include <optional>
#include <set>
#include <system_error>
#include <thread>

#include "format/game_files.h"
#include "format/hashes.h"
#include "format/medium_files.h"
#include "format/pad_format.h"
#include "pack/scheduling.h"
#include "pack/whole_files.h"
#include "platform/dos_time.h"

namespace fs = std::filesystem;

namespace mendlet::pack {
namespace {

// Discs and folders copied from Windows may differ in case from the names the updater asks
// for; Windows finds them all the same, so the tool does too.
std::optional<fs::path> FindChild(const fs::path& folder, const std::string& name) {
    std::error_code ec;
    if (fs::exists(folder / name, ec)) return folder / name;
    const std::string wanted = LowerName(name);
    for (fs::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec))
        if (LowerName(it->path().filename().string()) == wanted) return it->path();
    return std::nullopt;
}

// The folder of a disc or of the game that the subfolder rule names; the root for "".
std::optional<fs::path> RuleFolder(const fs::path& root, GameFolder folder) {
    const std::string prefix = SubfolderPrefix(folder);
    if (prefix.empty()) return root;
    return FindChild(root, prefix.substr(0, prefix.size() - 1));
}

bool IsRegularFile(const fs::path& path) {
    std::error_code ec;
    return fs::is_regular_file(path, ec);
}

// The file's size, refused at 4 GiB and above (without reading it: it may be sparse).
bool CheckedSize(const fs::path& path, uint64_t& size, std::string& error) {
    std::error_code ec;
    size = fs::file_size(path, ec);
    if (ec) {
        error = "cannot read " + Shown(path) + ": " + ec.message();
        return false;
    }
    if (size >= kSizeLimit) {
        error = Shown(path) + " is 4 GiB or larger; PAD files hold 32-bit sizes";
        return false;
    }
    std::ifstream probe(path, std::ios::binary);
    if (!probe) {
        error = "cannot read " + Shown(path);
        return false;
    }
    return true;
}

bool CheckedName(const std::string& name, const fs::path& path, std::string& error) {
    if (name.size() > 255) {
        error = "the name of " + Shown(path) + " is longer than 255 bytes";
        return false;
    }
    if (!IsSafeTargetName(name)) {
        error = "the updater refuses the name of " + Shown(path);
        return false;
    }
    return true;
}

// The last-write time as the PAD header stores it: the local wall-clock time in DOS form.
bool LocalDosTime(const fs::path& path, uint32_t& dosTime, std::string& error) {
    std::error_code ec;
    const auto written = fs::last_write_time(path, ec);
    if (ec) {
        error = "cannot read the time of " + Shown(path) + ": " + ec.message();
        return false;
    }
    const std::time_t seconds =
        std::chrono::system_clock::to_time_t(std::chrono::time_point_cast<std::chrono::system_clock::duration>(
            std::chrono::file_clock::to_sys(written)));
    const std::tm* local = std::localtime(&seconds);
    std::optional<uint32_t> dos;
    if (local) {
        using namespace std::chrono;
        const year_month_day day{year{local->tm_year + 1900}, month{static_cast<unsigned>(local->tm_mon + 1)},
                                 std::chrono::day{static_cast<unsigned>(local->tm_mday)}};
        const int64_t wallClock =
            int64_t{sys_days{day}.time_since_epoch().count()} * 86400 + local->tm_hour * 3600 + local->tm_min * 60 +
            std::min(local->tm_sec, 59);
        dos = UnixToDos(wallClock);
    }
    if (!dos) {
        error = "the last-write time of " + Shown(path) + " lies outside the years DOS can hold (1980 to 2107)";
        return false;
    }
    dosTime = *dos;
    return true;
}

// Read buffers for SameContent, made once for all the files: a game has thousands, and fresh
// memory costs a page fault for every page it touches.
struct CompareBuffers {
    static constexpr size_t kSize = size_t{1} << 20;
    static_assert(kSize % kHashPieceSize == 0, "a buffer holds whole pieces");
    std::unique_ptr<char[]> a = std::make_unique_for_overwrite<char[]>(kSize);
    std::unique_ptr<char[]> b = std::make_unique_for_overwrite<char[]>(kSize);
};

// hash, when given, takes a's pieces as they compare equal: an unchanged file is then hashed from
// the bytes read to compare it, and a changed one only up to its first difference.
bool SameContent(const fs::path& a, const fs::path& b, uint64_t size, CompareBuffers& buffers, PieceHashes* hash,
                 bool& same, std::string& error) {
    std::error_code ec;
    const uint64_t otherSize = fs::file_size(b, ec);
    if (ec || otherSize != size) {
        same = false;
        return true;
    }
    std::ifstream fa(a, std::ios::binary), fb(b, std::ios::binary);
    if (!fa || !fb) {
        error = "cannot read " + Shown(fa ? b : a);
        return false;
    }
    char* const ba = buffers.a.get();
    char* const bb = buffers.b.get();
    for (uint64_t left = size; left > 0;) {
        const auto n = static_cast<std::streamsize>(std::min<uint64_t>(left, CompareBuffers::kSize));
        if (!fa.read(ba, n) || !fb.read(bb, n)) {
            error = "cannot read " + Shown(!fa ? a : b);
            return false;
        }
        if (!std::equal(ba, ba + n, bb)) {
            same = false;
            return true;
        }
        for (size_t at = 0; hash && at < static_cast<size_t>(n); at += kHashPieceSize) {
            unsigned char piece[kHashBytes];
            PieceHashes::OfPiece(reinterpret_cast<const uint8_t*>(ba) + at,
                                 std::min<size_t>(kHashPieceSize, static_cast<size_t>(n) - at), piece);
            hash->Add(piece);
        }
        left -= static_cast<uint64_t>(n);
    }
    same = true;
    return true;
}

struct NewFile {
    std::string Name;
    fs::path Path;
    uint64_t Size = 0;
    uint32_t FileTime = 0;
};

bool ScanNewGame(const fs::path& root, std::vector<NewFile>& files, std::string& error) {
    std::error_code ec;
    if (!fs::is_directory(root, ec)) {
        error = "the new version's folder " + Shown(root) + " does not exist";
        return false;
    }
    std::vector<fs::path> paths;
    for (fs::recursive_directory_iterator it(root, ec), end; !ec && it != end; it.increment(ec)) {
        if (it->is_directory(ec)) continue;
        paths.push_back(it->path());
    }
    if (ec) {
        error = "cannot list " + Shown(root) + ": " + ec.message();
        return false;
    }
    std::sort(paths.begin(), paths.end());
    std::set<std::string> seen;
    for (const fs::path& path : paths) {
        if (!IsRegularFile(path)) {
            error = Shown(path) + " is not a regular file";
            return false;
        }
        NewFile file{path.filename().string(), path};
        if (!CheckedName(file.Name, path, error)) return false;
        // The updater puts the file where the rule says; anywhere else it would not be the
        // file the publisher meant.
        const fs::path folder = path.parent_path().lexically_relative(root);
        const std::string want = SubfolderPrefix(GameSubfolder(file.Name));
        const std::string have = folder == "." ? std::string() : folder.generic_string() + "\\";
        if (LowerName(have) != LowerName(want)) {
            error = Shown(path) + " must lie in " + (want.empty() ? std::string("the game folder itself") : want) +
                    ": the updater puts a file of that name there";
            return false;
        }
        if (!seen.insert(LowerName(file.Name)).second) {
            error = "two files of the new version are named " + file.Name;
            return false;
        }
        if (!CheckedSize(path, file.Size, error) || !LocalDosTime(path, file.FileTime, error)) return false;
        files.push_back(std::move(file));
    }
    return true;
}

// Plain, unique in its folder (whatever the case), and telling which game file it is for.
std::string PadNameFor(const std::string& targetName, std::set<std::string>& taken) {
    std::string stem;
    for (char c : LowerName(targetName.substr(0, targetName.find('.'))))
        stem += (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_' || c == '-' ? c : '_';
    if (stem.empty()) stem = "file";
    if (stem.size() > 40) stem.resize(40);
    std::string name = stem + ".pad";
    for (int n = 2; !taken.insert(name).second; ++n) name = stem + "_" + std::to_string(n) + ".pad";
    return name;
}

// Every regular file on a disc by lower-cased name, wherever it lies: where an old copy that
// the updater will not find sits instead.
std::multimap<std::string, fs::path> FilesOnDisc(const fs::path& disc) {
    std::multimap<std::string, fs::path> files;
    std::error_code ec;
    for (fs::recursive_directory_iterator it(disc, fs::directory_options::skip_permission_denied, ec), end;
         !ec && it != end; it.increment(ec))
        if (it->is_regular_file(ec)) files.emplace(LowerName(it->path().filename().string()), it->path());
    return files;
}

// game, when given, holds the files' piece hashes found so far, and receives those of files this
// base's discs hold unchanged; a file hashed for an earlier base is not hashed again.
bool PlanBase(const BaseDiscs& base, const std::vector<NewFile>& files, BasePlan& plan, std::string& error,
              const PlanEvents& events, size_t& compared, size_t toCompare, unsigned threads,
              std::vector<GameFile>* game) {
    plan.Version = base.Version;
    const fs::path discs[2] = {base.Disc1, base.Disc2};
    const char* markers[2] = {kDiscOneMarker, kDiscTwoMarker};
    for (int d = 0; d < 2; ++d) {
        const auto marker = FindChild(discs[d], markers[d]);
        if (!marker || !IsRegularFile(*marker)) {
            error = "disc " + std::to_string(d + 1) + " of version " + base.Version + " has no marker " +
                    Shown(discs[d] / markers[d]);
            return false;
        }
    }
    // Comparing reads both copies of every file: the files are shared out among the threads, and
    // what each found is taken up below in the files' order, so the plan does not depend on them.
    struct Found {
        std::optional<fs::path> old;
        bool same = false;
        std::string hash;
        std::string error;
    };
    std::vector<Found> found(files.size());
    std::atomic<size_t> next{0};
    std::mutex telling;
    const auto compare = [&] {
        std::unique_ptr<CompareBuffers> buffers;
        for (size_t i; (i = next++) < files.size();) {
            {
                std::lock_guard held(telling);
                if (events.Comparing) events.Comparing(compared, toCompare);
                ++compared;
            }
            const NewFile& file = files[i];
            Found& f = found[i];
            try {
                if (!buffers) buffers = std::make_unique<CompareBuffers>();
                const fs::path& disc = discs[IsDiscOneName(file.Name) ? 0 : 1];
                if (const auto folder = RuleFolder(disc, GameSubfolder(file.Name))) f.old = FindChild(*folder, file.Name);
                if (!f.old || !IsRegularFile(*f.old)) {
                    f.old.reset();
                    continue;
                }
                uint64_t oldSize = 0;
                std::optional<PieceHashes> hash;
                if (game && (*game)[i].PieceHash.empty()) hash.emplace();
                if (CheckedSize(*f.old, oldSize, f.error) &&
                    SameContent(file.Path, *f.old, file.Size, *buffers, hash ? &*hash : nullptr, f.same, f.error)) {
                    if (f.same && hash) f.hash = hash->FinalHex(file.Size);
                    continue;
                }
            } catch (const std::bad_alloc&) {
                f.error = "out of memory";
            } catch (const std::exception& e) {
                f.error = e.what();
            }
            next = files.size();  // the first failure in the files' order is told; the rest need not run
        }
    };
    // This thread compares too.
    std::vector<std::thread> pool = StartThreads(std::max<size_t>(std::min<size_t>(threads, files.size()), 1) - 1, compare);
    compare();
    for (std::thread& thread : pool) thread.join();

    std::set<std::string> padNames, newNames;
    std::optional<std::multimap<std::string, fs::path>> onDiscs;  // listed at the first file without an old copy
    for (size_t i = 0; i < files.size(); ++i) {
        const NewFile& file = files[i];
        const Found& f = found[i];
        if (!f.error.empty()) {
            error = f.error;
            return false;
        }
        newNames.insert(LowerName(file.Name));
        FileChange change{kKindAll, file.Name, file.Path, {}, file.Size, file.FileTime, {}};
        if (f.old) {
            if (f.same) {
                plan.Unchanged.push_back(file.Name);
                if (game && !f.hash.empty()) (*game)[i].PieceHash = f.hash;
                continue;
            }
            change.Kind = kKindPatch;
            change.OldPath = *f.old;
        } else if (events.Warning) {
            if (!onDiscs) {
                onDiscs.emplace(FilesOnDisc(discs[0]));
                onDiscs->merge(FilesOnDisc(discs[1]));
            }
            fs::path searched = IsDiscOneName(file.Name) ? discs[0] : discs[1];
            if (const std::string prefix = SubfolderPrefix(GameSubfolder(file.Name)); !prefix.empty())
                searched /= prefix.substr(0, prefix.size() - 1);
            const auto [first, last] = onDiscs->equal_range(LowerName(file.Name));
            for (auto it = first; it != last; ++it)
                events.Warning("an old copy of " + file.Name + " lies at " + Shown(it->second) +
                               ", where the updater does not look (it looks in " + Shown(searched) + "); " +
                               file.Name + " is carried whole (kind A)");
        }
        change.PadName = PadNameFor(file.Name, padNames);
        plan.Changes.push_back(std::move(change));
    }
    // Game files of the base that the new version no longer has: those each disc holds where
    // the updater would look for them.
    for (int d = 0; d < 2; ++d) {
        for (GameFolder where : {GameFolder::Root, GameFolder::Bin, GameFolder::Resources}) {
            const auto folder = RuleFolder(discs[d], where);
            if (!folder) continue;
            std::vector<fs::path> entries;
            std::error_code ec;
            for (fs::directory_iterator it(*folder, ec), end; !ec && it != end; it.increment(ec))
                if (IsRegularFile(it->path())) entries.push_back(it->path());
            std::sort(entries.begin(), entries.end());
            for (const fs::path& path : entries) {
                const std::string name = path.filename().string();
                if (IsDiscOneName(name) != (d == 0) || GameSubfolder(name) != where) continue;
                if (newNames.count(LowerName(name))) continue;
                if (!CheckedName(name, path, error)) return false;
                newNames.insert(LowerName(name));  // the same name in two places is one game file
                FileChange change{kKindDelete, name, {}, path, 0, 0, {}};
                change.PadName = PadNameFor(name, padNames);
                plan.Changes.push_back(std::move(change));
            }
        }
    }
    return true;
}

}  // namespace

bool PlanMedium(const PackInputs& inputs, std::vector<BasePlan>& plan, std::string& error, const PlanEvents& events,
                unsigned threads, std::vector<GameFile>* game) {
    if (threads == 0) threads = std::max(1u, std::thread::hardware_concurrency());
    plan.clear();
    if (inputs.Bases.empty()) {
        error = "no base version given (--base VERSION DISC1 DISC2)";
        return false;
    }
    std::set<std::string> versions;
    for (const BaseDiscs& base : inputs.Bases) {
        if (PadFolderFor(base.Version).empty()) {
            error = "base version " + base.Version + " is neither 1.0 nor 1.01";
            return false;
        }
        if (!versions.insert(base.Version).second) {
            error = "base version " + base.Version + " is given twice";
            return false;
        }
    }
    std::vector<NewFile> files;
    if (!ScanNewGame(inputs.NewGame, files, error)) return false;
    if (game) {
        game->clear();
        for (const NewFile& file : files) game->push_back({file.Name, file.Path, file.Size, {}});
    }
    size_t compared = 0;
    const size_t toCompare = files.size() * inputs.Bases.size();
    for (const BaseDiscs& base : inputs.Bases) {
        plan.emplace_back();
        if (!PlanBase(base, files, plan.back(), error, events, compared, toCompare, threads, game)) return false;
    }
    if (events.Comparing) events.Comparing(compared, toCompare);
    return true;
}

}  // namespace mendlet::pack
