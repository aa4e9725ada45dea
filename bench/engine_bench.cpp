// Throughput of the file patcher on real files, beside a plain copy of as many bytes.
//
//   engine_bench [MiB to produce, default 1024] [rounds, default 5]
//   engine_bench --real [folder, default build/real_pairs] [rounds, default 5]
//
// Synthetic: builds an update of 16 game files from a mix of long "R" and "W" commands in a
// temporary folder (TMPDIR), applies it through ApplyPatchRecord, copies the produced files with
// a plain read-write loop, and prints both rates and their ratio. Removes its files when done.
//
// Real: for every pair folder made by bench/real_pairs.sh (old, new, xdelta, xdelta-9), takes
// the PAD files of the folder that bench/pack_bench.sh left there ("pad1", the first form, and
// "pad", the second), or else makes a first form with a plain greedy longest-match differ. It
// applies each through ApplyPatchRecord, without the medium's hash list and with it (checked
// as a run checks it), and prints the times beside dd bs=100000 and cp of the new file and
// xdelta3 -d of xdelta3's own deltas, each the median of the rounds, with the ratios to dd and
// the hash list's cost. The tools' times include starting their process (about 1 ms).
// Figures mean something only from a release build without sanitizers:
//   cmake -S . -B build/bench -DCMAKE_BUILD_TYPE=Release -DMENDLET_SANITIZE=OFF
//   cmake --build build/bench --target engine_bench && build/bench/engine_bench

#include <algorithm>
#include <chrono>
#include <cinttypes>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <random>
#include <span>
#include <string>
#include <vector>

#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include "engine/disc_check.h"
#include "engine/in_use.h"
#include "engine/patcher.h"
#include "format/hash_list.h"
#include "format/hashes.h"
#include "format/manifest.h"
#include "format/medium_files.h"
#include "format/pad_form2.h"
#include "format/pad_format.h"
#include "patchset/patch_set.h"
#include "patchset/verified_set.h"
#include "media/disc_drives.h"
#include "platform/memory_stream.h"
#include "bench/bench_system.h"
#include "support/fake_screens.h"
#include "support/fake_system.h"
#include "support/pad_writer.h"

namespace {

using namespace mendlet;
using Clock = std::chrono::steady_clock;

constexpr int kFiles = 16;
constexpr uint32_t kSourceSize = 8u << 20;  // the old copy of each game file on the disc
constexpr double kMiB = 1024.0 * 1024.0;

using bench::BenchSystem;

// FNV-1a over the produced bytes, to check the result once.
struct Digest {
    uint64_t value = 1469598103934665603ull;
    void Add(const char* data, size_t size) {
        for (size_t i = 0; i < size; ++i) {
            value ^= static_cast<unsigned char>(data[i]);
            value *= 1099511628211ull;
        }
    }
};

struct GameFile {
    std::string name;
    uint32_t size = 0;
    uint64_t digest = 0;
};

struct Update {
    std::vector<GameFile> files;
    std::vector<PatchRecord> records;
    uint64_t readBytes = 0, writeBytes = 0, readCommands = 0, writeCommands = 0;
};

std::string RandomBytes(std::mt19937_64& random, size_t size) {
    std::string s(size, '\0');
    for (size_t i = 0; i + 8 <= size; i += 8) {
        uint64_t v = random();
        for (int b = 0; b < 8; ++b) s[i + static_cast<size_t>(b)] = static_cast<char>(v >> (8 * b));
    }
    return s;
}

Update MakeUpdate(test::FakeSystem& os, uint64_t totalBytes) {
    std::mt19937_64 random(20240611);
    Update update;
    const uint32_t fileTime = DosDateTime(2004, 3, 1, 12, 0, 0);
    for (int f = 0; f < kFiles; ++f) {
        GameFile file;
        file.name = "bench" + std::to_string(f) + ".dat";
        file.size = static_cast<uint32_t>(totalBytes / kFiles);
        const std::string source = RandomBytes(random, kSourceSize);
        os.PutFile("E:\\Bin\\" + file.name, source);

        test::PadWriter pad;
        pad.Header('P', file.size, file.name, fileTime);
        Digest digest;
        uint32_t produced = 0;
        while (produced < file.size) {
            uint32_t left = file.size - produced;
            if (random() % 5 < 3) {  // "R": 4 KiB to 2 MiB of the old copy, anywhere in it
                uint32_t count = std::min<uint32_t>(left, 4096 + static_cast<uint32_t>(random() % (2u << 20)));
                uint32_t offset = static_cast<uint32_t>(random() % (kSourceSize - count + 1));
                pad.Read(offset, count);
                digest.Add(source.data() + offset, count);
                update.readBytes += count;
                ++update.readCommands;
                produced += count;
            } else {  // "W": 512 bytes to 1 MiB carried in the PAD file
                uint32_t count = std::min<uint32_t>(left, 512 + static_cast<uint32_t>(random() % (1u << 20)));
                std::string data = RandomBytes(random, count);
                pad.Write(data);
                digest.Add(data.data(), count);
                update.writeBytes += count;
                ++update.writeCommands;
                produced += count;
            }
        }
        file.digest = digest.value;
        std::string padPath = "data\\CD_1.0\\" + file.name + ".pad";
        os.PutFile(padPath, pad);

        PatchRecord record;
        record.PadPath = padPath;
        record.TargetName = file.name;
        record.TargetSize = file.size;
        record.Kind = 'P';
        record.FileTime = fileTime;
        update.records.push_back(record);
        update.files.push_back(file);
    }
    return update;
}

double MiB(uint64_t bytes) { return static_cast<double>(bytes) / kMiB; }

double Seconds(Clock::time_point since) { return std::chrono::duration<double>(Clock::now() - since).count(); }

bool ApplyUpdate(BenchSystem& os, const Update& update, uint64_t totalBytes) {
    test::FakeScreens screens;
    UpdateState state;
    state.InstallDir = "C:\\Games\\TQ";
    state.TotalBytes = static_cast<uint32_t>(totalBytes);
    RunContext run{state, os, screens};
    FindDiscDrives(run);
    if (!HoldGameFolders(run)) return false;  // as the run does before its first change
    for (const auto& record : update.records)
        if (ApplyPatchRecord(run, record, 1) != 1) return false;
    return true;
}

// The same bytes as the game files, copied with one buffer through the same file layer.
bool PlainCopy(BenchSystem& os, const Update& update) {
    std::vector<char> buffer(1u << 20);
    for (const auto& file : update.files) {
        auto from = os.OpenRead("C:\\Games\\TQ\\Bin\\" + file.name, ShareMode::None);
        auto to = os.CreateAlways("C:\\Copy\\" + file.name);
        if (!from || !to) return false;
        for (;;) {
            uint32_t got = 0, put = 0;
            if (!from->Read(buffer.data(), static_cast<uint32_t>(buffer.size()), got)) return false;
            if (got == 0) break;
            if (!to->Write(buffer.data(), got, put) || put != got) return false;
        }
    }
    return true;
}

bool Verify(BenchSystem& os, const Update& update) {
    for (const auto& file : update.files) {
        std::ifstream in(os.HostPath("C:\\Games\\TQ\\Bin\\" + file.name), std::ios::binary);
        std::vector<char> buffer(1u << 20);
        Digest digest;
        uint64_t size = 0;
        while (in.read(buffer.data(), static_cast<std::streamsize>(buffer.size())) || in.gcount() > 0) {
            digest.Add(buffer.data(), static_cast<size_t>(in.gcount()));
            size += static_cast<uint64_t>(in.gcount());
        }
        if (size != file.size || digest.value != file.digest) {
            std::fprintf(stderr, "%s: produced file differs from the expected bytes\n", file.name.c_str());
            return false;
        }
    }
    return true;
}

double Median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    size_t n = v.size();
    return n % 2 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2;
}

// --- real pairs ---

std::string ReadHostFile(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

struct PadStats {
    uint64_t reads = 0, readBytes = 0, writes = 0, writeBytes = 0;
};

// A plain greedy differ, for the benchmark only: every 16-byte block of the old file at a
// multiple of 16 is indexed by a hash; the new file is scanned byte by byte, and a block found
// in the old file is extended both ways into an "R"; what lies between becomes "W".
std::string GreedyPad(const std::string& oldBytes, const std::string& newBytes, const std::string& name,
                      uint32_t fileTime, PadStats& stats) {
    constexpr size_t kBlock = 16;
    constexpr int kBits = 24;
    auto load = [](const char* p) {
        uint64_t a, b;
        std::memcpy(&a, p, 8);
        std::memcpy(&b, p + 8, 8);
        return ((a ^ (b * 0x9E3779B97F4A7C15ull)) * 0xC2B2AE3D27D4EB4Full) >> (64 - kBits);
    };
    std::vector<uint32_t> table(size_t{1} << kBits, 0);  // position + 1, 0 for none; the first one wins
    for (size_t p = 0; p + kBlock <= oldBytes.size(); p += kBlock) {
        uint32_t& slot = table[load(oldBytes.data() + p)];
        if (slot == 0) slot = static_cast<uint32_t>(p + 1);
    }
    test::PadWriter pad;
    pad.Header('P', static_cast<uint32_t>(newBytes.size()), name, fileTime);
    size_t literal = 0, i = 0;
    const size_t n = newBytes.size();
    auto flushLiteral = [&](size_t end) {
        if (end > literal) {
            pad.Write(newBytes.substr(literal, end - literal));
            ++stats.writes;
            stats.writeBytes += end - literal;
        }
    };
    while (i + kBlock <= n) {
        uint32_t slot = table[load(newBytes.data() + i)];
        if (slot == 0 || std::memcmp(oldBytes.data() + slot - 1, newBytes.data() + i, kBlock) != 0) {
            ++i;
            continue;
        }
        size_t from = slot - 1, start = i;
        while (from > 0 && start > literal && oldBytes[from - 1] == newBytes[start - 1]) --from, --start;
        size_t length = i + kBlock - start;
        while (start + length < n && from + length < oldBytes.size() && oldBytes[from + length] == newBytes[start + length])
            ++length;
        flushLiteral(start);
        pad.Read(static_cast<uint32_t>(from), static_cast<uint32_t>(length));
        ++stats.reads;
        stats.readBytes += length;
        i = literal = start + length;
    }
    flushLiteral(n);
    return pad.bytes();
}

// Runs a tool and returns its wall time, or a negative value when it fails.
double TimeTool(std::vector<std::string> args) {
    std::vector<char*> argv;
    for (auto& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    ::sync();
    auto started = Clock::now();
    pid_t pid = 0;
    if (::posix_spawnp(&pid, argv[0], nullptr, nullptr, argv.data(), environ) != 0) return -1;
    int status = 0;
    if (::waitpid(pid, &status, 0) != pid || !WIFEXITED(status) || WEXITSTATUS(status) != 0) return -1;
    return Seconds(started);
}

// One PAD file of a pair, applied through the whole patcher in a world of its own: without the
// medium's hash list, and with it as a run checks it (every PAD file hashed and the old copy's
// fingerprint taken before any change, the new file hashed as it is written).
struct FormRun {
    std::string label;  // "first form", "second form"
    double goal = 0;    // at most this many times dd
    std::unique_ptr<BenchSystem> os;
    PatchRecord record;
    std::vector<double> plain, verified;
    std::vector<double> padCheck;  // the PAD file's hash, checked while preparing
};

bool IsSecondForm(const std::string& pad) {
    // The body starts after the header's ten bytes and the name; the second form opens it.
    if (pad.size() < 6) return false;
    const size_t body = 10 + static_cast<unsigned char>(pad[5]);
    return pad.size() > body && static_cast<uint8_t>(pad[body]) == kPadForm2;
}

std::unique_ptr<FormRun> PrepareForm(const std::string& label, const std::string& pad, const std::string& oldBytes,
                                     const std::string& newBytes) {
    // The record and the list's entry say what the PAD file's own header says: mendlet-pack's
    // files carry the new file's name and time, the greedy first form the bench's own.
    PadHeader header;
    MemoryStream padStream(std::vector<uint8_t>(pad.begin(), pad.end()));
    if (ReadPadHeaderFields(padStream, header) != PadRead::Ok) return nullptr;
    const std::string name = header.TargetName();
    const uint32_t fileTime = header.FileTime;
    auto form = std::make_unique<FormRun>();
    form->label = label;
    form->goal = label == "second form" ? 3 : 2;
    form->os = std::make_unique<BenchSystem>();
    BenchSystem& os = *form->os;
    os.AddDrive('C', DriveType::Fixed);
    os.AddDrive('E', DriveType::CdRom);
    os.PutFile("E:\\cd01.idx", "");
    os.MakeDirs("C:\\Games\\TQ\\Bin");
    os.PutFile("E:\\Bin\\" + name, oldBytes);
    const std::string padPath = "data\\CD_1.0\\" + name + ".pad";
    os.PutFile(padPath, pad);
    // The list as mendlet-pack writes it: the manifest's fields, the control files, and each PAD
    // file bound to its header.
    const UpdateManifest manifest{"FIRST", "English", "1.02"};
    const std::string manifestText = ComposeManifest(manifest), notice = "Update notice\r\n";
    os.PutFile(kManifestFile, manifestText);
    os.PutFile(kNoticeFile, notice);
    HashList list;
    auto span = [](const std::string& s) { return std::span<const uint8_t>(reinterpret_cast<const uint8_t*>(s.data()), s.size()); };
    list.FromVersion = manifest.FromVersion, list.UpdateLanguage = manifest.UpdateLanguage;
    list.ToVersion = manifest.ToVersion;
    list.Controls = {{kManifestFile, 0, HashHex(span(manifestText))}, {kNoticeFile, 0, HashHex(span(notice))}};
    list.Pads.push_back({padPath, 0, HashHex(span(pad)), 'P', static_cast<uint32_t>(newBytes.size()), fileTime, name});
    list.Produced.push_back({padPath, newBytes.size(), PieceHash(span(newBytes))});
    list.Sources.push_back({padPath, oldBytes.size(), FingerprintBytes(span(oldBytes))});
    os.PutFile(kHashListPath, FormatHashList(list));

    form->record.PadPath = padPath;
    form->record.TargetName = name;
    form->record.TargetSize = static_cast<uint32_t>(newBytes.size());
    form->record.Kind = 'P';
    form->record.FileTime = fileTime;
    return form;
}

// Applies the form's PAD file, as the run does once the player pressed OK; with the hash list,
// the disc check comes first and the produced bytes are hashed. The PAD file's own check
// belongs to the preparing before the summary (the scan hashes it as it reads the header, and
// the list is then compared), and is timed apart, into padCheck.
double ApplyForm(FormRun& form, bool withHashList, double& padCheck) {
    test::FakeScreens screens;
    UpdateState state;
    state.InstallDir = "C:\\Games\\TQ";
    state.InstalledVersion = "1.0";
    state.TotalBytes = form.record.TargetSize;
    state.DiscOneList = {form.record};
    RunContext run{state, *form.os, screens};
    FindDiscDrives(run);
    if (withHashList) {
        VerifyMedium(run);
        if (run.Ending()) return -1;
        state.DiscOneList.clear();
        ::sync();
        auto checking = Clock::now();
        if (!ReadPadHeader(run, form.record.PadPath)) return -1;
        VerifyPatchSet(run);
        const PatchList& scanned = state.DiscOneList.empty() ? state.DiscTwoList : state.DiscOneList;
        if (run.Ending() || scanned.size() != 1 || scanned[0].NewHash.empty()) return -1;
        padCheck = Seconds(checking);
    }
    // The record as the scan filed it, holding its PAD file open, or the form's own.
    const PatchRecord& record =
        !withHashList ? form.record : state.DiscOneList.empty() ? state.DiscTwoList[0] : state.DiscOneList[0];
    ::sync();
    auto started = Clock::now();
    if (withHashList && !CheckDiscSources(run, {record}, 1)) return -1;
    if (!HoldGameFolders(run)) return -1;  // as the run does before its first change
    if (ApplyPatchRecord(run, record, 1) != 1) return -1;
    return Seconds(started);
}

int RealPairs(const std::filesystem::path& folder, int rounds) {
    std::vector<std::filesystem::path> pairs;
    std::error_code ec;
    for (const auto& entry : std::filesystem::directory_iterator(folder, ec))
        if (entry.is_directory() && std::filesystem::exists(entry.path() / "new")) pairs.push_back(entry.path());
    std::sort(pairs.begin(), pairs.end());
    if (pairs.empty()) {
        std::fprintf(stderr, "engine_bench: no pairs in %s; run bench/real_pairs.sh first\n", folder.c_str());
        return 1;
    }
#ifndef NDEBUG
    std::printf("note: a debug build; build with CMAKE_BUILD_TYPE=Release and no sanitizers for real figures\n");
#endif
    const uint32_t fileTime = DosDateTime(2004, 3, 1, 12, 0, 0);
    for (const auto& dir : pairs) {
        const std::string pair = dir.filename().string();
        const std::string oldBytes = ReadHostFile(dir / "old");
        const std::string newBytes = ReadHostFile(dir / "new");
        const std::string name = pair + ".dat";
        std::printf("%s: old %.1f MiB, new %.1f MiB\n", pair.c_str(), MiB(oldBytes.size()), MiB(newBytes.size()));

        // mendlet-pack's PAD files when bench/pack_bench.sh left them ("pad", "pad1"), else a
        // first form from a plain greedy differ.
        std::vector<std::unique_ptr<FormRun>> forms;
        bool haveFirst = false;
        for (const char* file : {"pad1", "pad"}) {
            if (!std::filesystem::exists(dir / file)) continue;
            const std::string pad = ReadHostFile(dir / file);
            const bool second = IsSecondForm(pad);
            haveFirst = haveFirst || !second;
            std::printf("  PAD file %s: %s, %.2f MiB by mendlet-pack\n", file, second ? "second form" : "first form",
                        MiB(pad.size()));
            forms.push_back(PrepareForm(second ? "second form" : "first form", pad, oldBytes, newBytes));
        }
        if (!haveFirst) {
            PadStats stats;
            auto prepared = Clock::now();
            const std::string pad = GreedyPad(oldBytes, newBytes, name, fileTime, stats);
            std::printf("  PAD file: first form, %.1f MiB by a greedy differ (%.1f s); R %" PRIu64
                        " commands averaging %.0f bytes, W %" PRIu64 " averaging %.0f bytes\n",
                        MiB(pad.size()), Seconds(prepared), stats.reads,
                        stats.reads ? double(stats.readBytes) / double(stats.reads) : 0.0, stats.writes,
                        stats.writes ? double(stats.writeBytes) / double(stats.writes) : 0.0);
            forms.insert(forms.begin(), PrepareForm("first form", pad, oldBytes, newBytes));
        }
        if (std::any_of(forms.begin(), forms.end(), [](const auto& form) { return !form; })) {
            std::fprintf(stderr, "engine_bench: a PAD file of %s has no header\n", pair.c_str());
            return 1;
        }

        const std::string scratch = (std::filesystem::temp_directory_path() /
                                     ("engine_bench_tools." + std::to_string(::getpid()))).string();
        std::filesystem::create_directories(scratch);
        const std::string oldPath = (dir / "old").string(), newPath = (dir / "new").string();
        struct Tool {
            std::string label;
            std::vector<std::string> command;
            std::vector<double> times;
        };
        std::vector<Tool> tools = {
            {"dd bs=100000", {"dd", "if=" + newPath, "of=" + scratch + "/dd", "bs=100000", "status=none"}, {}},
            {"cp", {"cp", newPath, scratch + "/cp"}, {}},
        };
        for (const char* delta : {"xdelta-9", "xdelta"}) {
            if (!std::filesystem::exists(dir / delta)) continue;
            tools.push_back({std::string("xdelta3 -d of ") + (delta == std::string("xdelta") ? "its default delta"
                                                                                                : "its -9 -S none delta") +
                                 " (" + std::to_string(std::filesystem::file_size(dir / delta) / 1024) + " KiB)",
                             {"xdelta3", "-d", "-f", "-s", oldPath, (dir / delta).string(), scratch + "/" + delta},
                             {}});
        }
        // Round 0 makes every output file; the rounds after it replace them, as an update does.
        int failed = 0;
        for (int round = 0; round <= rounds && !failed; ++round) {
            for (auto& form : forms) {
                for (bool withHashList : {false, true}) {
                    double padCheck = 0;
                    const double t = ApplyForm(*form, withHashList, padCheck);
                    if (t < 0) {
                        std::fprintf(stderr, "engine_bench: the %s%s failed on %s\n", form->label.c_str(),
                                     withHashList ? " with the hash list" : "", pair.c_str());
                        failed = 1;
                    } else if (round > 0) {
                        (withHashList ? form->verified : form->plain).push_back(t);
                        if (withHashList) form->padCheck.push_back(padCheck);
                    }
                    if (!failed && round == 0 && form->os->FileBytes("C:\\Games\\TQ\\Bin\\" + name) != newBytes) {
                        std::fprintf(stderr, "engine_bench: %s: the %s produced other bytes than the new file\n",
                                     pair.c_str(), form->label.c_str());
                        failed = 1;
                    }
                }
            }
            for (auto& tool : tools) {
                const double t = TimeTool(tool.command);
                if (t < 0) {
                    std::fprintf(stderr, "engine_bench: %s failed on %s\n", tool.label.c_str(), pair.c_str());
                    failed = 1;
                } else if (round > 0) {
                    tool.times.push_back(t);
                }
            }
        }
        std::filesystem::remove_all(scratch, ec);
        if (failed) return 1;

        const double dd = Median(tools[0].times);
        auto line = [&](const std::string& label, double t) {
            std::printf("  %-52s %7.3f s  %6.0f MiB/s  %5.2f x dd\n", label.c_str(), t, MiB(newBytes.size()) / t, t / dd);
        };
        for (const auto& form : forms) {
            line("engine, " + form->label, Median(form->plain));
            line("engine, " + form->label + ", with the hash list", Median(form->verified));
            std::printf("  %-52s %7.3f s  (while preparing, before the summary)\n",
                        ("PAD file's hash, " + form->label).c_str(), Median(form->padCheck));
        }
        for (const auto& tool : tools) line(tool.label, Median(tool.times));
        std::printf("  (median of %d rounds)\n", rounds);
        for (const auto& form : forms) {
            const double plain = Median(form->plain), verified = Median(form->verified);
            const double both = verified + Median(form->padCheck);
            std::printf("  %s: %.2f x dd (goal: at most %.0f x); with the hash list %.2f x dd, %.2f x the engine "
                        "without it (goal: at most 1.25 x); %.2f x with the PAD file's check while preparing\n",
                        form->label.c_str(), plain / dd, form->goal, verified / dd, verified / plain, both / plain);
        }
    }
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc > 1 && std::string(argv[1]) == "--real") {
        int rounds = argc > 3 ? std::atoi(argv[3]) : 5;
        return RealPairs(argc > 2 ? argv[2] : "build/real_pairs", rounds < 1 ? 1 : rounds);
    }
    uint64_t mib = argc > 1 ? std::strtoull(argv[1], nullptr, 10) : 1024;
    int rounds = argc > 2 ? std::atoi(argv[2]) : 5;
    if (mib < 16 || mib > 4000 || rounds < 1) {
        std::fprintf(stderr, "usage: engine_bench [MiB 16..4000] [rounds] | --real [folder] [rounds]\n");
        return 2;
    }
    const uint64_t total = mib << 20;
    const double size = MiB(total);

    // Sources, PAD files, the game files and their copies side by side, with room to spare.
    const uint64_t needed = kFiles * uint64_t{kSourceSize} + total * 3 + (256u << 20);
    std::error_code ec;
    auto space = std::filesystem::space(std::filesystem::temp_directory_path(), ec);
    if (ec || space.available < needed) {
        std::fprintf(stderr, "engine_bench: needs %.0f MiB free in %s, has %.0f MiB\n", MiB(needed),
                     std::filesystem::temp_directory_path().c_str(), ec ? 0.0 : MiB(space.available));
        return 1;
    }
#ifndef NDEBUG
    std::printf("note: a debug build; build with CMAKE_BUILD_TYPE=Release and no sanitizers for real figures\n");
#endif

    auto os = std::make_unique<BenchSystem>();
    os->AddDrive('C', DriveType::Fixed);
    os->AddDrive('E', DriveType::CdRom);
    os->PutFile("E:\\cd01.idx", "");
    os->MakeDirs("C:\\Games\\TQ\\Bin");
    os->MakeDirs("C:\\Copy");

    auto prepared = Clock::now();
    Update update = MakeUpdate(*os, total);
    std::printf("update: %" PRIu64 " MiB in %d game files; R %.0f MiB in %" PRIu64 " commands, W %.0f MiB in %" PRIu64
                " commands (prepared in %.1f s)\n",
                mib, kFiles, MiB(update.readBytes), update.readCommands, MiB(update.writeBytes),
                update.writeCommands, Seconds(prepared));

    // Round 0 creates the game files and the copies; every later round replaces them, as an
    // update replaces the installed files. The two sides take turns at going first.
    std::vector<double> engineTimes, copyTimes, ratios;
    for (int round = 0; round <= rounds; ++round) {
        double engine = 0, copy = 0;
        for (int turn = 0; turn < 2; ++turn) {
            bool engineTurn = (turn == 0) == (round % 2 == 0);
            // Each side starts with nothing waiting to be written back, so neither pays for the other.
            ::sync();
            auto started = Clock::now();
            if (engineTurn ? !ApplyUpdate(*os, update, total) : !PlainCopy(*os, update)) {
                std::fprintf(stderr, "engine_bench: %s failed\n", engineTurn ? "a record" : "the plain copy");
                return 1;
            }
            (engineTurn ? engine : copy) = Seconds(started);
        }
        if (round == 0) {
            if (!Verify(*os, update)) return 1;
            std::printf("round 0 (new files, not counted): engine %.2f s, plain copy %.2f s\n", engine, copy);
            continue;
        }
        std::printf("round %d: engine %.2f s (%.0f MiB/s), plain copy %.2f s (%.0f MiB/s), ratio %.2f\n", round,
                    engine, size / engine, copy, size / copy, engine / copy);
        engineTimes.push_back(engine);
        copyTimes.push_back(copy);
        ratios.push_back(engine / copy);
    }
    auto median = Median;
    std::printf("median of %d rounds: engine %.0f MiB/s, plain copy %.0f MiB/s, engine time / copy time %.2f "
                "(goal: at most 1.25)\n",
                rounds, size / median(engineTimes), size / median(copyTimes), median(ratios));
    return 0;  // the double removes its folder
}
