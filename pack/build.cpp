#include "pack/build.h"

#include <new>
#include <system_error>

#include "pack/diff_form2.h"
#include "patchset/pad_format.h"

namespace fs = std::filesystem;

namespace mendlet::pack {
namespace {

// Removes the folder it holds unless released: a failed build leaves nothing behind.
class PartialFolder {
public:
    explicit PartialFolder(fs::path path) : path_(std::move(path)) {}
    ~PartialFolder() {
        std::error_code ec;
        if (!path_.empty()) fs::remove_all(path_, ec);
    }
    const fs::path& Path() const { return path_; }
    void Release() { path_.clear(); }

private:
    fs::path path_;
};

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
    std::error_code ec;
    if (!fs::is_regular_file(options.Notice, ec)) {
        error = "the notice " + Shown(options.Notice) + " is not a readable file";
        return Outcome::Refused;
    }
    if (options.Exe && !fs::is_regular_file(*options.Exe, ec)) {
        error = "the program " + Shown(*options.Exe) + " is not a readable file";
        return Outcome::Refused;
    }
    if (fs::exists(options.Out, ec) && !(fs::is_directory(options.Out, ec) && fs::is_empty(options.Out, ec))) {
        error = "the output " + Shown(options.Out) + " exists and is not an empty folder";
        return Outcome::Refused;
    }
    return Outcome::Ok;
}

// The PAD file for one change, written to folder and verified by the engine.
Outcome BuildPad(const FileChange& change, const fs::path& folder, int padFormat, BuiltFile& built, std::string& error) {
    std::vector<uint8_t> now, old;
    if (change.Kind != kKindDelete && !ReadWholeFile(change.NewPath, now, error)) return Outcome::Failed;
    if (change.Kind == kKindPatch && !ReadWholeFile(change.OldPath, old, error)) return Outcome::Failed;
    if (now.size() != change.NewSize) {
        error = Shown(change.NewPath) + " changed while the medium was built";
        return Outcome::Failed;
    }
    std::string pad;
    AppendPadHeader(pad, PadHeader{change.Kind, static_cast<uint32_t>(now.size()), change.Name, change.FileTime});
    // Kind D, and an empty new file, are the header alone, in the first form.
    const int form = now.empty() ? 1 : padFormat;
    if (change.Kind == kKindPatch) {
        const SuffixIndex index(old);
        built.Stats = form == 1 ? AppendDiffCommands(index, now, pad) : AppendForm2Diff(index, now, pad);
    } else if (change.Kind == kKindAll) {
        built.Stats = form == 1 ? AppendCarriedBytes(now, pad) : AppendForm2Carried(now, pad);
    }
    const fs::path path = folder / change.PadName;
    if (!WriteWholeFile(path, pad, error)) return Outcome::Failed;
    built.PadSize = pad.size();
    pad.clear();
    pad.shrink_to_fit();

    std::vector<uint8_t> written;
    if (!ReadWholeFile(path, written, error)) return Outcome::Failed;
    const std::string problem = Verify(std::move(written), change, change.Kind == kKindPatch ? &old : nullptr, now);
    if (!problem.empty()) {
        error = "the PAD file built for " + change.Name + " does not verify: " + problem;
        return Outcome::Failed;
    }
    return Outcome::Ok;
}

}  // namespace

Outcome BuildMedium(const BuildOptions& options, const BuildProgress& progress, std::vector<BuiltFile>& built,
                    std::string& error) {
    built.clear();
    try {
        Outcome outcome = CheckOptions(options, error);
        if (outcome != Outcome::Ok) return outcome;
        std::vector<BasePlan> plan;
        if (!PlanMedium(options.Inputs, plan, error)) return Outcome::Refused;

        std::error_code ec;
        const fs::path out = fs::absolute(options.Out);
        fs::create_directories(out.parent_path(), ec);
        fs::path partialPath = out;
        partialPath += ".partial";
        for (int n = 2; fs::exists(partialPath, ec); ++n) {
            partialPath = out;
            partialPath += ".partial" + std::to_string(n);
        }
        if (!fs::create_directory(partialPath, ec)) {
            error = "cannot create " + Shown(partialPath) + ": " + ec.message();
            return Outcome::Failed;
        }
        PartialFolder partial(partialPath);

        fs::create_directories(partial.Path() / "data", ec);
        if (ec || !WriteWholeFile(partial.Path() / kManifestFile, ComposeManifest(options.Manifest), error) ||
            !fs::copy_file(options.Notice, partial.Path() / "data" / "Update.txt", ec) ||
            (options.Exe && !fs::copy_file(*options.Exe, partial.Path() / options.Exe->filename(), ec))) {
            if (error.empty()) error = "cannot write into " + Shown(partial.Path()) + ": " + ec.message();
            return Outcome::Failed;
        }

        size_t files = 0, filesDone = 0;
        uint64_t bytes = 0, bytesDone = 0;
        for (const BasePlan& base : plan) {
            files += base.Changes.size();
            for (const FileChange& change : base.Changes) bytes += change.NewSize;
        }
        for (const BasePlan& base : plan) {
            const fs::path folder = PadFolderPath(partial.Path(), base.Version);
            if (!fs::create_directories(folder, ec) && ec) {
                error = "cannot create " + Shown(folder) + ": " + ec.message();
                return Outcome::Failed;
            }
            for (const FileChange& change : base.Changes) {
                BuiltFile file{base.Version, change.Kind, change.Name, change.NewSize, 0, {}};
                outcome = BuildPad(change, folder, options.PadFormat, file, error);
                if (outcome != Outcome::Ok) return outcome;
                built.push_back(file);
                bytesDone += change.NewSize;
                if (progress) progress(++filesDone, files, bytesDone, bytes, change.Name);
            }
        }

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
    return Outcome::Failed;
}

}  // namespace mendlet::pack
