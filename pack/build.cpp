#include "pack/build.h"

#include <algorithm>
#include <filesystem>
#include <map>
#include <new>
#include <optional>
#include <span>
#include <system_error>
#include <thread>
#include <unordered_map>

#include "format/game_files.h"
#include "format/hash_list.h"
#include "format/hashes.h"
#include "format/manifest.h"
#include "format/medium_files.h"
#include "format/pad_format.h"
#include "pack/diff_form1.h"
#include "pack/diff_form2.h"
#include "pack/game_list.h"
#include "pack/links.h"
#include "pack/medium.h"
#include "pack/refusals.h"
#include "pack/suffix_index.h"
#include "pack/verify_pad.h"
#include "pack/whole_files.h"

namespace fs = std::filesystem;

namespace mendlet::pack {
namespace {

// Removes the folder it holds unless released: a failed build leaves nothing behind, and
// removes nothing through a link planted in it meanwhile.
class PartialFolder {
public:
    explicit PartialFolder(fs::path path) : path_(std::move(path)) {}
    ~PartialFolder() {
        fs::path link;
        std::string ignored;
        if (!path_.empty() && FindLink(path_, link, ignored) && link.empty()) RemoveWithoutLinks(path_, ignored);
    }
    const fs::path& Path() const { return path_; }
    void Release() { path_.clear(); }

private:
    fs::path path_;
};

// One change with where its PAD file goes, and in which form.
struct Job {
    const FileChange* Change;
    fs::path Folder;
    std::string Version;
    int PadFormat = 2;
    unsigned ScanThreads = 0;  // for one large file: 0, one per window
};

// An old copy, whole, and its suffix index, which holds the first 2^31 - 1 bytes of it.
struct IndexedOld {
    std::span<const uint8_t> Bytes;
    const SuffixIndex& Index;
};

// The job's PAD file, written to its folder, verified by the engine and listed. old: for kind P.
Outcome BuildPad(const Job& job, const IndexedOld* old, Workshop& shop, BuiltFile& built, HashList& hashes,
                 std::string& error) {
    const FileChange& change = *job.Change;
    shop.Advance(0, change.Name, false);
    std::vector<uint8_t> now;
    if (change.Kind != kKindDelete && !ReadWholeFile(change.NewPath, now, error)) return Outcome::Failed;
    if (now.size() != change.NewSize) {
        error = Shown(change.NewPath) + " changed while the medium was built";
        return Outcome::Failed;
    }
    std::string pad;
    const PadHeader header{change.Kind, static_cast<uint32_t>(now.size()), change.Name, change.FileTime};
    AppendPadHeader(pad, header);
    // Kind D, and an empty new file, are the header alone, in the first form.
    const int form = now.empty() ? 1 : job.PadFormat;
    uint64_t reported = 0;
    if (change.Kind == kKindPatch) {
        const auto progress = [&](uint64_t done) {
            shop.Advance(done - reported, change.Name, false);
            reported = done;
            return !shop.Stopping();
        };
        const bool whole = form == 1 ? AppendDiffCommands(old->Index, now, pad, built.Stats, progress)
                                     : AppendForm2Diff(old->Index, now, pad, built.Stats, progress, job.ScanThreads);
        if (!whole) return Outcome::Stopped;
    } else if (change.Kind == kKindAll) {
        built.Stats = form == 1 ? AppendCarriedBytes(now, pad) : AppendForm2Carried(now, pad);
    }
    // The very bytes written are listed and verified.
    const std::span<const uint8_t> bytes(reinterpret_cast<const uint8_t*>(pad.data()), pad.size());
    const std::span<const uint8_t> source = old ? old->Bytes : std::span<const uint8_t>();
    if (!WriteWholeFile(job.Folder / change.PadName, pad, error)) return Outcome::Failed;
    ListPad(PadFolderFor(job.Version) + change.PadName, change.Kind, header, bytes, now, source, hashes);
    built.PadSize = pad.size();
    const std::string problem = Verify(bytes, change, source, now);
    if (!problem.empty()) {
        error = "the PAD file built for " + change.Name + " does not verify: " + problem;
        return Outcome::Failed;
    }
    shop.Advance(change.NewSize - reported, change.Name, true);
    return Outcome::Ok;
}

// What runs on one thread: one old copy with every change that reads it, whatever the base
// (it is indexed once), or one change without an old copy.
struct Task {
    fs::path Old;
    std::vector<size_t> Jobs;
    uint64_t Memory = 0;  // the estimated peak
};

// Peak bytes while a file of size now is diffed and verified: the new bytes, the PAD text (up
// to twice its size while it grows, and kept while it is verified) and the engine's result,
// with the parse's window arrays.
uint64_t FileMemory(uint64_t now) { return 5 * now + (32u << 20); }

// The old copy, its suffix array, and the bucket table.
uint64_t IndexMemory(uint64_t old) { return 5 * old + (old >= (uint64_t{1} << 24) ? (64u << 20) : (1u << 20)); }

Outcome RunTask(const Task& task, const std::vector<Job>& jobs, Workshop& shop, std::vector<BuiltFile>& built,
                std::vector<HashList>& listed, std::string& error) {
    std::vector<uint8_t> old;
    std::optional<SuffixIndex> index;
    // Indexing a large old copy takes seconds: the progress line names the file meanwhile.
    if (!task.Jobs.empty()) shop.Advance(0, jobs[task.Jobs.front()].Change->Name, false);
    if (!task.Old.empty()) {
        if (!ReadWholeFile(task.Old, old, error)) return Outcome::Failed;
        if (shop.Stopping()) return Outcome::Stopped;
        index.emplace(old);
    }
    std::optional<IndexedOld> indexed;
    if (index) indexed.emplace(IndexedOld{old, *index});
    for (size_t j : task.Jobs) {
        if (shop.Stopping()) return Outcome::Stopped;
        const Outcome outcome = BuildPad(jobs[j], indexed ? &*indexed : nullptr, shop, built[j], listed[j], error);
        if (outcome != Outcome::Ok) return outcome;
    }
    return Outcome::Ok;
}

// What each --no-check pattern leaves out, or that it matches nothing: a mistyped pattern
// would leave the files it meant to players' repair, which reports them damaged.
void TellLeftOut(const std::vector<GameFile>& game, const std::vector<std::string>& patterns, const BuildEvents& events) {
    const auto taken = LeftOutBy(game, patterns);
    for (size_t p = 0; p < patterns.size(); ++p) {
        if (taken[p].empty()) {
            if (events.Plan.Warning)
                events.Plan.Warning("--no-check " + patterns[p] +
                                    " matches no file of the new version (a pattern is compared with each file's "
                                    "name, or, when it names a folder, with its path in the game folder, such as "
                                    "Bin\\options.cfg)");
            continue;
        }
        if (!events.Note) continue;
        constexpr size_t kNamed = 5;
        std::string names;
        for (size_t i = 0; i < taken[p].size() && i < kNamed; ++i) names += (i ? ", " : "") + GamePath(taken[p][i]->Name);
        if (taken[p].size() > kNamed) names += ", and " + std::to_string(taken[p].size() - kNamed) + " more";
        events.Note("--no-check " + patterns[p] + " leaves " + std::to_string(taken[p].size()) +
                    (taken[p].size() == 1 ? " file" : " files") + " out of players' checks: " + names);
    }
}

}  // namespace

Outcome BuildMedium(const BuildOptions& options, const BuildEvents& events, std::vector<BuiltFile>& built,
                    std::string& error, size_t* unchanged) {
    built.clear();
    try {
        Outcome outcome = CheckOptions(options, error);
        if (outcome == Outcome::Ok) outcome = RefuseHarmfulInputs(options, error);
        if (outcome != Outcome::Ok) return outcome;
        std::vector<BasePlan> plan;
        std::vector<GameFile> game;
        if (!PlanMedium(options.Inputs, plan, error, events.Plan, options.Threads, &game)) return Outcome::Refused;
        TellLeftOut(game, options.NoCheck, events);
        if (events.Stop && events.Stop->load()) {
            error = "stopped before anything was written";
            return Outcome::Stopped;
        }
        if (unchanged) {
            *unchanged = 0;
            for (const BasePlan& base : plan) *unchanged += base.Unchanged.size();
        }

        std::error_code ec;
        const fs::path out = fs::absolute(options.Out);
        fs::create_directories(out.parent_path(), ec);
        fs::path partialPath = out;
        partialPath += ".partial";
        // Left by a build that was killed outright: removed when it is one of ours, and never
        // through a link, whatever made it.
        std::error_code absent;
        const bool linked = IsLink(partialPath, absent);
        if (linked || !absent) {
            if (linked || !fs::is_regular_file(partialPath / kPartialMarker, ec)) {
                error = Shown(partialPath) + " exists and was not left by mendlet-pack; move it away or choose another OUT";
                return Outcome::Refused;
            }
            fs::path link;
            if (!FindLink(partialPath, link, error)) return Outcome::Failed;
            if (!link.empty()) {
                error = Shown(partialPath) + " holds a symbolic link or junction, " + Shown(link) +
                        ", which mendlet-pack never makes: it removes nothing through a link; move the folder away "
                        "or choose another OUT";
                return Outcome::Refused;
            }
            if (events.Note) events.Note("removing " + Shown(partialPath) + ", left by a build that did not finish");
            const Outcome removed = RemoveWithoutLinks(partialPath, error);
            if (removed != Outcome::Ok) return removed;
        }
        if (!fs::create_directory(partialPath, ec)) {
            error = "cannot create " + Shown(partialPath) + ": " + ec.message();
            return Outcome::Failed;
        }
        PartialFolder partial(partialPath);

        // The control files are listed from the very bytes written: the notice is read once.
        const std::string manifest = ComposeManifest(options.Manifest);
        std::vector<uint8_t> notice;
        if (!ReadWholeFile(options.Notice, notice, error)) return Outcome::Failed;
        HashList hashes;
        ListControls({reinterpret_cast<const uint8_t*>(manifest.data()), manifest.size()}, notice, hashes);
        fs::create_directories(partial.Path() / "data", ec);
        if (ec || !WriteWholeFile(partial.Path() / kPartialMarker, "a medium being built by mendlet-pack\n", error) ||
            !WriteWholeFile(partial.Path() / kManifestFile, manifest, error) ||
            !WriteWholeFile(MediumPath(partial.Path(), kNoticeFile), std::string(notice.begin(), notice.end()), error) ||
            (options.Exe && !fs::copy_file(*options.Exe, partial.Path() / options.Exe->filename(), ec))) {
            if (error.empty()) error = "cannot write into " + Shown(partial.Path()) + ": " + ec.message();
            return Outcome::Failed;
        }

        std::vector<Job> jobs;
        uint64_t bytes = 0;
        // An empty PAD folder: installations of that base take the new version as it is.
        for (const std::string& version : options.UnchangedBases) {
            const fs::path folder = PadFolderPath(partial.Path(), version);
            if (!fs::create_directories(folder, ec) && ec) {
                error = "cannot create " + Shown(folder) + ": " + ec.message();
                return Outcome::Failed;
            }
        }
        for (const BasePlan& base : plan) {
            const fs::path folder = PadFolderPath(partial.Path(), base.Version);
            if (!fs::create_directories(folder, ec) && ec) {
                error = "cannot create " + Shown(folder) + ": " + ec.message();
                return Outcome::Failed;
            }
            for (const FileChange& change : base.Changes) {
                // One thread means one: the large files' windows are scanned in turn.
                jobs.push_back({&change, folder, base.Version, options.PadFormat, options.Threads == 1 ? 1u : 0u});
                bytes += change.NewSize;
            }
        }
        // One task per old copy, however many bases read it.
        std::vector<Task> tasks;
        std::map<fs::path, size_t> byOld;
        for (size_t j = 0; j < jobs.size(); ++j) {
            const FileChange& change = *jobs[j].Change;
            if (change.Kind != kKindPatch) {
                tasks.push_back({{}, {j}, FileMemory(change.NewSize)});
                continue;
            }
            const fs::path key = fs::weakly_canonical(fs::absolute(change.OldPath), ec);
            auto [it, added] = byOld.emplace(key.empty() ? change.OldPath : key, tasks.size());
            if (added) tasks.push_back({change.OldPath, {}, IndexMemory(fs::file_size(change.OldPath, ec))});
            Task& task = tasks[it->second];
            task.Jobs.push_back(j);
            task.Memory = std::max(task.Memory, IndexMemory(fs::file_size(change.OldPath, ec)) + FileMemory(change.NewSize));
        }

        built.resize(jobs.size());
        for (size_t j = 0; j < jobs.size(); ++j) {
            const FileChange& change = *jobs[j].Change;
            built[j] = {jobs[j].Version, change.Kind, change.Name, change.NewSize, 0, {}};
        }
        Workshop shop(events.Progress, events.Stop, jobs.size(), bytes);
        const unsigned threads = options.Threads ? options.Threads : std::max(1u, std::thread::hardware_concurrency());
        // Each job lists its own entries; the list keeps the jobs' order, whatever thread built them.
        std::vector<HashList> listed(jobs.size());
        std::vector<uint64_t> memory;
        for (const Task& task : tasks) memory.push_back(task.Memory);
        RunTasks(memory, threads, options.MemoryBudget, shop, [&](size_t t, std::string& failure) {
            return RunTask(tasks[t], jobs, shop, built, listed, failure);
        });
        outcome = shop.Result(error);
        if (outcome != Outcome::Ok) {
            built.clear();
            return outcome;
        }
        for (HashList& one : listed) {
            hashes.Pads.insert(hashes.Pads.end(), one.Pads.begin(), one.Pads.end());
            hashes.Produced.insert(hashes.Produced.end(), one.Produced.begin(), one.Produced.end());
            hashes.Sources.insert(hashes.Sources.end(), one.Sources.begin(), one.Sources.end());
        }
        // A file whose discs hold it unchanged was hashed while it was compared; every other one
        // as its PAD file was made, for some base.
        std::unordered_map<std::string, const std::string*> made;
        for (size_t j = 0; j < jobs.size(); ++j)
            if (!listed[j].Produced.empty()) made.emplace(LowerName(jobs[j].Change->Name), &listed[j].Produced.front().Hash);
        for (GameFile& file : game) {
            if (!file.PieceHash.empty()) continue;
            if (const auto found = made.find(LowerName(file.Name)); found != made.end()) file.PieceHash = *found->second;
            else if (!PieceHashOfFile(file.Path, file.PieceHash, error)) {
                built.clear();
                return Outcome::Failed;
            }
        }
        GameListing listing = ListGame(game, plan, options.UnchangedBases, options.NoCheck);
        hashes.Game = std::move(listing.Game);
        hashes.Same = std::move(listing.Same);
        for (const auto& [version, file] : listing.CheckOnly) built.push_back({version, 0, file->Name, file->Size, 0, {}});
        if (!WriteWholeFile(MediumPath(partial.Path(), kHashListPath), FormatHashList(hashes), error)) {
            built.clear();
            return Outcome::Failed;
        }

        fs::remove(partial.Path() / kPartialMarker, ec);
        if (fs::exists(out, ec)) fs::remove(out, ec);  // an empty folder, checked above
        fs::rename(partial.Path(), out, ec);
        if (ec) {
            error = "cannot rename " + Shown(partial.Path()) + " to " + Shown(out) + ": " + ec.message();
            return Outcome::Failed;
        }
        partial.Release();
        return Outcome::Ok;
    } catch (const std::bad_alloc&) {
        error = "out of memory";
    } catch (const std::exception& e) {
        error = e.what();
    }
    built.clear();
    return Outcome::Failed;
}

}  // namespace mendlet::pack
