#include "pack/build.h"

#include <algorithm>
#include <condition_variable>
#include <map>
#include <mutex>
#include <new>
#include <optional>
#include <span>
#include <system_error>
#include <thread>
#include <unordered_map>

#include "format/game_files.h"
#include "format/hash_list.h"
#include "format/manifest.h"
#include "format/medium_files.h"
#include "format/pad_format.h"
#include "pack/diff_form2.h"
#include "pack/game_list.h"
#include "pack/links.h"
#include "pack/refusals.h"
#include "pack/threads.h"
#include "platform/thread_priority.h"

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

// What the updater can take for a version: a digit first, then letters, digits and dots
// (1.01, 1.1, 1.5b).
bool IsVersionText(const std::string& text) {
    if (text.empty() || text[0] < '0' || text[0] > '9') return false;
    return std::all_of(text.begin(), text.end(), [](char c) {
        return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '.';
    });
}

// Whether path is folder or lies below it; both absolute and normalised.
bool Within(const fs::path& path, const fs::path& folder) {
    auto p = path.begin();
    for (auto f = folder.begin(); f != folder.end(); ++f, ++p) {
        if (f->empty() && std::next(f) == folder.end()) break;  // a trailing separator
        if (p == path.end() || *p != *f) return false;
    }
    return true;
}

bool OneLine(const std::string& text) { return text.find_first_of("\r\n") == std::string::npos; }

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
            if (LowerName(name) == LowerName(language)) spelled = name;
        }
        error = "--language " + language + " is not a language of the game as installations record it (" + list +
                "; the updater compares exactly): " + (spelled.empty() ? "" : "write " + spelled + ", or ") +
                "add it with --add-language " + language;
        return Outcome::Refused;
    }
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
        if (!folder.empty() && Within(out, folder)) {
            error = "the output " + Shown(options.Out) + " lies inside the input " + Shown(input) +
                    "; choose a folder outside the new game and the discs";
            return Outcome::Refused;
        }
    }
    if (fs::exists(options.Out, ec) && !(fs::is_directory(options.Out, ec) && fs::is_empty(options.Out, ec))) {
        error = "the output " + Shown(options.Out) + " exists and is not an empty folder";
        return Outcome::Refused;
    }
    return Outcome::Ok;
}

// The shared state of one build's workers: progress, the first failure, and the stop request.
class Workshop {
public:
    Workshop(const BuildEvents& events, size_t files, uint64_t bytes) : events_(events), files_(files), bytes_(bytes) {}

    bool Stopping() const { return failed_.load() || (events_.Stop && events_.Stop->load()); }

    void Fail(Outcome outcome, const std::string& error) {
        std::lock_guard lock(mutex_);
        if (failed_.load()) return;
        outcome_ = outcome, error_ = error;
        failed_ = true;
    }
    Outcome Result(std::string& error) const {
        if (failed_.load()) {
            error = error_;
            return outcome_;
        }
        if (events_.Stop && events_.Stop->load()) {
            error = "stopped; the half-built medium was removed";
            return Outcome::Stopped;
        }
        return Outcome::Ok;
    }

    // bytes more of the new files are done; a whole file when finished.
    void Advance(uint64_t bytes, const std::string& name, bool finished) {
        std::lock_guard lock(mutex_);
        bytesDone_ += bytes;
        if (finished) ++filesDone_;
        if (events_.Progress) events_.Progress(filesDone_, files_, bytesDone_, bytes_, name);
    }

private:
    const BuildEvents& events_;
    std::mutex mutex_;
    std::atomic<bool> failed_{false};
    Outcome outcome_ = Outcome::Ok;
    std::string error_;
    size_t files_, filesDone_ = 0;
    uint64_t bytes_, bytesDone_ = 0;
};

// The PAD file for one change, in form padFormat, written to folder, verified by the engine and
// listed. For kind P, old is the old copy and index its suffix index.
Outcome BuildPad(const std::string& version, const FileChange& change, const fs::path& folder, int padFormat,
                 unsigned scanThreads, std::vector<uint8_t>* old, const SuffixIndex* index, Workshop& shop,
                 BuiltFile& built, HashList& hashes, std::string& error) {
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
    const int form = now.empty() ? 1 : padFormat;
    uint64_t reported = 0;
    if (change.Kind == kKindPatch) {
        const auto progress = [&](uint64_t done) {
            shop.Advance(done - reported, change.Name, false);
            reported = done;
            return !shop.Stopping();
        };
        const bool whole = form == 1 ? AppendDiffCommands(*index, now, pad, built.Stats, progress)
                                     : AppendForm2Diff(*index, now, pad, built.Stats, progress, scanThreads);
        if (!whole) return Outcome::Stopped;
    } else if (change.Kind == kKindAll) {
        built.Stats = form == 1 ? AppendCarriedBytes(now, pad) : AppendForm2Carried(now, pad);
    }
    const fs::path path = folder / change.PadName;
    if (!WriteWholeFile(path, pad, error)) return Outcome::Failed;
    ListPad(PadFolderFor(version) + change.PadName, change.Kind, header,
            {reinterpret_cast<const uint8_t*>(pad.data()), pad.size()}, now,
            old ? std::span<const uint8_t>(*old) : std::span<const uint8_t>(), hashes);
    built.PadSize = pad.size();
    pad.clear();
    pad.shrink_to_fit();

    std::vector<uint8_t> written;
    if (!ReadWholeFile(path, written, error)) return Outcome::Failed;
    // The old copy's buffer moves into the engine and back; a move keeps it where the index
    // points.
    const std::string problem = Verify(std::move(written), change, change.Kind == kKindPatch ? old : nullptr, now);
    if (!problem.empty()) {
        error = "the PAD file built for " + change.Name + " does not verify: " + problem;
        return Outcome::Failed;
    }
    shop.Advance(change.NewSize - reported, change.Name, true);
    return Outcome::Ok;
}

// One change with where its PAD file goes, and in which form.
struct Job {
    const FileChange* Change;
    fs::path Folder;
    std::string Version;
    int PadFormat = 2;
    unsigned ScanThreads = 0;  // for one large file: 0, one per window
};

// What runs on one thread: one old copy with every change that reads it, whatever the base
// (it is indexed once), or one change without an old copy.
struct Task {
    fs::path Old;
    std::vector<size_t> Jobs;
    uint64_t Memory = 0;  // the estimated peak
};

// Peak bytes while a file of size now is diffed and verified: the new bytes, the PAD text (up
// to twice its size while it grows), the PAD file read back and the engine's result, with the
// parse's window arrays.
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
    for (size_t j : task.Jobs) {
        if (shop.Stopping()) return Outcome::Stopped;
        const Job& job = jobs[j];
        const Outcome outcome =
            BuildPad(job.Version, *job.Change, job.Folder, job.PadFormat, job.ScanThreads, index ? &old : nullptr,
                     index ? &*index : nullptr, shop, built[j], listed[j], error);
        if (outcome != Outcome::Ok) return outcome;
    }
    return Outcome::Ok;
}

// Runs the tasks on threads, the largest first, while the memory they are estimated to need
// fits the budget; a task larger than the budget runs alone. Once the largest tasks have a thread
// each, the others run at the least priority: a large file leaves cores idle while it is indexed
// alone, and while its last streams are packed and it is verified, and the smaller files fill
// them instead of slowing it down.
void RunTasks(std::vector<Task>& tasks, const std::vector<Job>& jobs, unsigned threads, uint64_t budget, Workshop& shop,
              std::vector<BuiltFile>& built, std::vector<HashList>& listed) {
    std::stable_sort(tasks.begin(), tasks.end(), [](const Task& a, const Task& b) { return a.Memory > b.Memory; });
    std::mutex mutex;
    std::condition_variable changed;
    size_t next = 0;
    uint64_t inFlight = 0;
    // own: a thread of its own, which may lower its priority for good.
    const auto worker = [&](bool own) {
        bool lowered = false;
        for (;;) {
            size_t t;
            {
                std::unique_lock lock(mutex);
                // Waits time out now and then: a stop request comes from a signal handler,
                // which cannot notify.
                while (!shop.Stopping() && next < tasks.size() && inFlight > 0 && inFlight + tasks[next].Memory > budget)
                    changed.wait_for(lock, std::chrono::milliseconds(100));
                if (shop.Stopping() || next == tasks.size()) return;
                t = next++;
                inFlight += tasks[t].Memory;
            }
            if (own && !lowered && t >= threads) {
                LowerThreadPriority();
                lowered = true;
            }
            std::string error;
            Outcome outcome;
            try {
                outcome = RunTask(tasks[t], jobs, shop, built, listed, error);
            } catch (const std::bad_alloc&) {
                outcome = Outcome::Failed, error = "out of memory";
            } catch (const std::exception& e) {
                outcome = Outcome::Failed, error = e.what();
            }
            if (outcome != Outcome::Ok && outcome != Outcome::Stopped) shop.Fail(outcome, error);
            {
                std::lock_guard lock(mutex);
                inFlight -= tasks[t].Memory;
            }
            changed.notify_all();
        }
    };
    // With one thread, the tasks run on this one, in turn.
    const size_t workers = std::min<size_t>(threads, tasks.size());
    std::vector<std::thread> pool;
    if (workers > 1) pool = StartThreads(workers, [&] { worker(true); });
    if (pool.empty()) worker(false);
    for (std::thread& thread : pool) thread.join();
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
        Workshop shop(events, jobs.size(), bytes);
        const unsigned threads = options.Threads ? options.Threads : std::max(1u, std::thread::hardware_concurrency());
        // Each job lists its own entries; the list keeps the jobs' order, whatever thread built them.
        std::vector<HashList> listed(jobs.size());
        RunTasks(tasks, jobs, threads, options.MemoryBudget, shop, built, listed);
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
