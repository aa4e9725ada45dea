#include "pack/medium.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <map>
#include <new>
#include <system_error>

#include "engine/pad_apply.h"
#include "patchset/game_files.h"
#include "patchset/hash_list.h"
#include "patchset/pad_format.h"
#include "platform/dos_time.h"
#include "platform/memory_stream.h"

namespace fs = std::filesystem;

namespace mendlet::pack {
namespace {

std::string KindText(uint8_t kind) {
    if (kind >= 0x21 && kind < 0x7F) return std::string(1, static_cast<char>(kind));
    char text[8];
    std::snprintf(text, sizeof text, "0x%02X", kind);
    return text;
}

// The medium's PAD folder for a base version, from the updater's own relative path.
fs::path PadFolderPath(const fs::path& medium, const std::string& version) {
    fs::path path = medium;
    std::string part;
    for (char c : PadFolderFor(version)) {
        if (c != '\\') {
            part += c;
        } else if (!part.empty()) {
            path /= part;
            part.clear();
        }
    }
    return path;
}

std::string DosTimeText(uint32_t dosTime) {
    const auto seconds = DosToUnix(dosTime);
    if (!seconds) return "not a valid date";
    const int64_t days = *seconds >= 0 ? *seconds / 86400 : -((-*seconds + 86399) / 86400);
    const int64_t inDay = *seconds - days * 86400;
    const std::chrono::year_month_day ymd{std::chrono::sys_days{std::chrono::days{days}}};
    char text[32];
    std::snprintf(text, sizeof text, "%04d-%02u-%02u %02d:%02d:%02d", static_cast<int>(ymd.year()),
                  static_cast<unsigned>(ymd.month()), static_cast<unsigned>(ymd.day()), static_cast<int>(inDay / 3600),
                  static_cast<int>(inDay / 60 % 60), static_cast<int>(inDay % 60));
    return text;
}

bool WriteWholeFile(const fs::path& path, const std::string& bytes, std::string& error) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    if (!out.write(bytes.data(), static_cast<std::streamsize>(bytes.size())) || !out.flush()) {
        error = "cannot write " + Shown(path);
        return false;
    }
    return true;
}

// What the engine makes of a PAD file: an empty text when it rebuilds expected exactly, with
// the header the change asks for; otherwise the problem. The old copy moves in and back out.
std::string Verify(std::vector<uint8_t> pad, const FileChange& change, std::vector<uint8_t>* old,
                   std::span<const uint8_t> expected) {
    MemoryStream padStream(std::move(pad));
    PadHeader header;
    if (ReadPadHeaderFields(padStream, header) != PadRead::Ok) return "its header is cut short";
    if (header.Kind != change.Kind) return "kind " + KindText(header.Kind) + ", expected " + KindText(change.Kind);
    if (header.Name != change.Name) return "it names " + header.Name + ", expected " + change.Name;
    if (change.Kind == kKindDelete) return "";
    if (header.TargetSize != expected.size())
        return "TargetSize " + std::to_string(header.TargetSize) + ", the new file has " + std::to_string(expected.size());
    if (header.FileTime != change.FileTime)
        return "FileTime " + DosTimeText(header.FileTime) + ", the new file's is " + DosTimeText(change.FileTime);
    padStream.SeekFromStart(0);
    MemoryStream target;
    PadOutcome outcome;
    if (old) {
        MemoryStream source(std::move(*old));
        outcome = ApplyPadStream(padStream, &source, target, nullptr);
        *old = source.Take();
    } else {
        outcome = ApplyPadStream(padStream, nullptr, target, nullptr);
    }
    switch (outcome) {
        case PadOutcome::Done: break;
        case PadOutcome::BadCommand: return "the engine met a byte that is no command";
        case PadOutcome::PadDamaged: return "the engine found it damaged";
        case PadOutcome::SourceShort: return "it reads past the end of the old copy";
        case PadOutcome::WriteFailed: return "the engine could not write";
    }
    const std::vector<uint8_t>& made = target.Bytes();
    if (!std::equal(made.begin(), made.end(), expected.begin(), expected.end()))
        return "the engine's result differs from the new file";
    return "";
}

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

// The hash list's entries for one PAD file: its own bytes, what it produces, the old copy it reads.
void ListPad(const std::string& version, const FileChange& change, const std::string& pad,
             std::span<const uint8_t> now, std::span<const uint8_t> old, HashList& hashes) {
    const std::string padPath = PadFolderFor(version) + change.PadName;
    hashes.Pads.push_back({padPath, 0, HashHex({reinterpret_cast<const uint8_t*>(pad.data()), pad.size()})});
    if (change.Kind == kKindDelete) return;
    hashes.Produced.push_back({padPath, now.size(), HashHex(now)});
    if (change.Kind == kKindPatch) hashes.Sources.push_back({padPath, old.size(), FingerprintBytes(old)});
}

// The PAD file for one change, written to folder, verified by the engine and listed.
Outcome BuildPad(const std::string& version, const FileChange& change, const fs::path& folder, BuiltFile& built,
                 HashList& hashes, std::string& error) {
    std::vector<uint8_t> now, old;
    if (change.Kind != kKindDelete && !ReadWholeFile(change.NewPath, now, error)) return Outcome::Failed;
    if (change.Kind == kKindPatch && !ReadWholeFile(change.OldPath, old, error)) return Outcome::Failed;
    if (now.size() != change.NewSize) {
        error = Shown(change.NewPath) + " changed while the medium was built";
        return Outcome::Failed;
    }
    std::string pad;
    AppendPadHeader(pad, PadHeader{change.Kind, static_cast<uint32_t>(now.size()), change.Name, change.FileTime});
    if (change.Kind == kKindPatch) {
        const SuffixIndex index(old);
        built.Stats = AppendDiffCommands(index, now, pad);
    } else if (change.Kind == kKindAll) {
        built.Stats = AppendCarriedBytes(now, pad);
    }
    const fs::path path = folder / change.PadName;
    if (!WriteWholeFile(path, pad, error)) return Outcome::Failed;
    ListPad(version, change, pad, now, old, hashes);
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

        HashList hashes;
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
                outcome = BuildPad(base.Version, change, folder, file, hashes, error);
                if (outcome != Outcome::Ok) return outcome;
                built.push_back(file);
                bytesDone += change.NewSize;
                if (progress) progress(++filesDone, files, bytesDone, bytes, change.Name);
            }
        }

        if (!WriteWholeFile(partial.Path() / "data" / "hashes.txt", FormatHashList(hashes), error))
            return Outcome::Failed;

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

Outcome CheckMedium(const fs::path& medium, const PackInputs& inputs, std::vector<std::string>& lines,
                    std::vector<std::string>& problems, std::string& error) {
    lines.clear();
    problems.clear();
    try {
        std::vector<BasePlan> plan;
        if (!PlanMedium(inputs, plan, error)) return Outcome::Refused;

        std::vector<uint8_t> manifestBytes;
        std::string ignored;
        if (ReadWholeFile(medium / kManifestFile, manifestBytes, ignored)) {
            const UpdateManifest m = ParseManifest(std::string(manifestBytes.begin(), manifestBytes.end()));
            lines.push_back("manifest: from " + m.FromVersion + ", language " + m.UpdateLanguage + ", to " + m.ToVersion);
        } else {
            problems.push_back("no manifest " + Shown(medium / kManifestFile));
        }
        std::error_code ec;
        if (!fs::is_regular_file(medium / "data" / "Update.txt", ec))
            problems.push_back("no notice " + Shown(medium / "data" / "Update.txt"));

        for (const BasePlan& base : plan) {
            const fs::path folder = PadFolderPath(medium, base.Version);
            std::map<std::string, fs::path> pads;  // by lower-cased target name
            for (fs::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
                if (!it->is_regular_file(ec)) continue;
                std::vector<uint8_t> bytes;
                PadHeader header;
                if (ReadWholeFile(it->path(), bytes, ignored)) {
                    MemoryStream stream(std::move(bytes));
                    if (ReadPadHeaderFields(stream, header) == PadRead::Ok) {
                        const std::string name = header.TargetName();
                        if (!pads.emplace(LowerName(name), it->path()).second)
                            problems.push_back(base.Version + ": two PAD files for " + name);
                        continue;
                    }
                }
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
                if (!ReadWholeFile(found->second, pad, problem) ||
                    (change.Kind != kKindDelete && !ReadWholeFile(change.NewPath, now, problem)) ||
                    (change.Kind == kKindPatch && !ReadWholeFile(change.OldPath, old, problem))) {
                    error = problem;
                    return Outcome::Failed;
                }
                problem = Verify(std::move(pad), change, change.Kind == kKindPatch ? &old : nullptr, now);
                const std::string where = base.Version + ": " + found->second.filename().string() + " " +
                                          KindText(change.Kind) + " " + change.Name;
                if (problem.empty()) lines.push_back(where + ": ok");
                else problems.push_back(where + ": " + problem);
                pads.erase(found);
            }
            for (const auto& [name, path] : pads)
                problems.push_back(base.Version + ": " + Shown(path) + " is for a file the update does not change");
        }
        return problems.empty() ? Outcome::Ok : Outcome::Mismatch;
    } catch (const std::bad_alloc&) {
        error = "out of memory";
    } catch (const std::exception& e) {
        error = e.what();
    }
    return Outcome::Failed;
}

Outcome DescribePad(const fs::path& path, std::vector<std::string>& lines, std::string& error) {
    lines.clear();
    std::vector<uint8_t> bytes;
    if (!ReadWholeFile(path, bytes, error)) return Outcome::Failed;
    const uint64_t fileSize = bytes.size();
    MemoryStream pad(std::move(bytes));
    PadHeader header;
    if (ReadPadHeaderFields(pad, header) != PadRead::Ok) {
        lines.push_back("damaged: the file ends inside its header");
        return Outcome::Mismatch;
    }
    char time[16];
    std::snprintf(time, sizeof time, "0x%08X", header.FileTime);
    lines.push_back("Kind:       " + KindText(header.Kind));
    lines.push_back("TargetSize: " + std::to_string(header.TargetSize));
    lines.push_back("Name:       " + header.TargetName() + (header.TargetName() == header.Name ? "" : " (cut at a zero byte)"));
    lines.push_back("FileTime:   " + std::string(time) + " (" + DosTimeText(header.FileTime) + ", local time)");
    lines.push_back("disc:       " + std::string(IsDiscOneName(header.TargetName()) ? "1" : "2") + ", folder \"" +
                    SubfolderPrefix(GameSubfolder(header.TargetName())) + "\"");
    if (header.Kind == kKindDelete) {
        lines.push_back("removes the game file; no commands are read");
        return Outcome::Ok;
    }
    uint64_t position = 10 + header.Name.size(), reads = 0, writes = 0, fromDisc = 0, carried = 0;
    std::string damage;
    for (;;) {
        PadCommand command;
        const PadRead r = ReadPadCommand(pad, command);
        if (r == PadRead::End) break;
        if (r == PadRead::BadCommand) {
            damage = "byte " + KindText(command.Code) + " at offset " + std::to_string(position) + " is no command";
            break;
        }
        if (r != PadRead::Ok) {
            damage = "the file ends inside the command at offset " + std::to_string(position);
            break;
        }
        if (command.Code == kPadRead) {
            ++reads, fromDisc += command.Count, position += 9;
        } else {
            ++writes, carried += command.Count, position += 5 + uint64_t{command.Count};
            if (position > fileSize) {
                damage = "the file ends inside the data of the 'W' at offset " + std::to_string(position - 5 - command.Count);
                break;
            }
            pad.SeekFromStart(static_cast<int64_t>(position));
        }
    }
    lines.push_back("R commands: " + std::to_string(reads) + ", " + std::to_string(fromDisc) + " bytes from the disc");
    lines.push_back("W commands: " + std::to_string(writes) + ", " + std::to_string(carried) + " bytes carried");
    lines.push_back("produces:   " + std::to_string(fromDisc + carried) + " bytes, PAD file " +
                    std::to_string(fileSize) + " bytes");
    if (header.Kind == kKindAll && reads > 0) damage = "kind A with 'R' commands (it has no old copy to read)";
    if (damage.empty() && fromDisc + carried != header.TargetSize)
        damage = "the commands produce " + std::to_string(fromDisc + carried) + " bytes, TargetSize says " +
                 std::to_string(header.TargetSize);
    if (!damage.empty()) {
        lines.push_back("damaged: " + damage);
        return Outcome::Mismatch;
    }
    return Outcome::Ok;
}

}  // namespace mendlet::pack
