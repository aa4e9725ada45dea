// Checking a game that carries the update, as the repair does, beside b2sum of the same files.
//
//   check_bench MEDIUM GAME [rounds, default 5]
//
// Reads MEDIUM/data/hashes.txt and checks each file its "game" entries name in GAME (a game
// folder as installed: Bin, Resources, the root) with the repair's own CheckGameFiles, the
// progress reported, through the tests' double of the system over the real files (its
// C:\Games\TQ a link to GAME). Every contender takes one untimed pass to warm the cache; then each
// round times them all in turn, the order turning round by round, and measures how much two
// threads hash beside one at that moment (the machine may be shared). Prints wall and CPU time
// (getrusage: all threads; b2sum's as a child) of each round, the medians, and the check's time
// over b2sum's (goal: at most 0.7). The contenders:
//   check     CheckGameFiles through the double
//   direct    CheckGameFiles with each file opened straight through the system, without the
//             double's own work (its case-blind path look-ups, its counts): the updater's file
//             layer is Windows' own
//   one       the files one at a time on one thread, opened straight, each with FileHasher
//   b2sum
// Figures mean something only from a release build without sanitizers (bench/check_game.sh).

#include <sys/resource.h>
#include <sys/wait.h>
#include <fcntl.h>
#include <spawn.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cinttypes>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "engine/game_check.h"
#include "engine/progress.h"
#include "format/game_files.h"
#include "format/hash_list.h"
#include "format/hashes.h"
#include "bench/bench_system.h"
#include "support/fake_screens.h"
#include "support/fake_system.h"

namespace {

using namespace mendlet;
using Clock = std::chrono::steady_clock;
namespace fs = std::filesystem;

constexpr const char* kInstallDir = "C:\\Games\\TQ";
constexpr double kMiB = 1024.0 * 1024.0;
constexpr double kGoal = 0.7;

using bench::BenchSystem;

// A file read straight through the system, without the double.
class PosixStream : public FileStream {
public:
    explicit PosixStream(int fd) : fd_(fd) {}
    ~PosixStream() override { ::close(fd_); }
    bool Read(void* buffer, uint32_t size, uint32_t& got) override {
        const ssize_t n = ::read(fd_, buffer, size);
        got = n > 0 ? static_cast<uint32_t>(n) : 0;
        return n >= 0;
    }
    bool Write(const void*, uint32_t, uint32_t& put) override { return put = 0, false; }
    int64_t SeekFromStart(int64_t position) override { return ::lseek(fd_, position, SEEK_SET); }
    int64_t SeekToEnd() override { return ::lseek(fd_, 0, SEEK_END); }
    bool SetLastWriteDosTime(uint32_t) override { return false; }
    bool Flush() override { return false; }

private:
    int fd_;
};

// The double with its opens for reading made straight: the game's paths are given exactly as the
// files are named, so no case-blind look-up is needed.
class DirectSystem : public BenchSystem {
public:
    std::unique_ptr<FileStream> OpenRead(const std::string& path, ShareMode) override {
        std::string host = (root / "C").string();
        for (const char c : path.substr(2)) host += c == '\\' ? '/' : c;
        const int fd = ::open(host.c_str(), O_RDONLY | O_CLOEXEC);
        return fd < 0 ? nullptr : std::make_unique<PosixStream>(fd);
    }
};

struct Times {
    double wall = 0, cpu = 0;
};

double CpuSeconds(int who) {
    rusage usage{};
    ::getrusage(who, &usage);
    return static_cast<double>(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
           static_cast<double>(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
}

double Seconds(Clock::time_point since) { return std::chrono::duration<double>(Clock::now() - since).count(); }

// The repair's check of every listed file, or (oneByOne) the files in turn on this thread;
// false when one is not intact.
bool Check(BenchSystem& os, const std::vector<HashEntry>& games, bool oneByOne, Times& times) {
    test::FakeScreens screens;
    UpdateState state;
    state.InstallDir = kInstallDir;
    RunContext run{state, os, screens};
    for (const HashEntry& game : games) state.TotalBytes += static_cast<uint32_t>(game.Size);
    state.LastRefreshTick = os.TickCount();
    const double cpu = CpuSeconds(RUSAGE_SELF);
    const auto started = Clock::now();
    std::vector<ListedFile> found;
    if (oneByOne) {
        FileHasher hasher;
        for (const HashEntry& game : games) {
            screens.Progress().SetFileLabel("Checking " + game.Path);
            found.push_back(CompareWithList(run, hasher, InstalledPath(kInstallDir, game.Path), game.Size, game.Hash,
                                            [&run](uint32_t bytes) { ReportProgress(run, bytes); }));
        }
    } else {
        found = CheckGameFiles(run, games);
    }
    times.wall = Seconds(started);
    times.cpu = CpuSeconds(RUSAGE_SELF) - cpu;
    for (size_t i = 0; i < games.size(); ++i) {
        if (found[i] != ListedFile::Holds) {
            std::fprintf(stderr, "check_bench: %s is %s\n", games[i].Path.c_str(),
                         found[i] == ListedFile::Missing ? "missing" : "damaged");
            return false;
        }
    }
    if (state.DoneBytes != state.TotalBytes) {
        std::fprintf(stderr, "check_bench: the bar counted %u of %u bytes\n", state.DoneBytes, state.TotalBytes);
        return false;
    }
    return true;
}

// b2sum over the files, its output thrown away; false when it fails.
bool B2sum(const std::vector<std::string>& paths, Times& times) {
    std::vector<std::string> args = {"b2sum"};
    args.insert(args.end(), paths.begin(), paths.end());
    std::vector<char*> argv;
    for (auto& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    ::posix_spawn_file_actions_init(&actions);
    ::posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    const double cpu = CpuSeconds(RUSAGE_CHILDREN);
    const auto started = Clock::now();
    pid_t pid = 0;
    const int spawned = ::posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), environ);
    ::posix_spawn_file_actions_destroy(&actions);
    if (spawned != 0) return false;
    int status = 0;
    if (::waitpid(pid, &status, 0) != pid || !WIFEXITED(status) || WEXITSTATUS(status) != 0) return false;
    times.wall = Seconds(started);
    times.cpu = CpuSeconds(RUSAGE_CHILDREN) - cpu;
    return true;
}

// How much faster two threads hash than one, now: 2 on two free cores, 1 when the machine
// gives this process one core's worth. Pieces held in each core's cache, so that only the
// cores count.
double TwoThreadGain() {
    constexpr int kPieces = 128;
    const auto hashSome = [] {
        std::vector<uint8_t> piece(kHashPieceSize, 0x5a);
        unsigned char out[kHashBytes];
        for (int i = 0; i < kPieces; ++i) PieceHashes::OfPiece(piece.data(), piece.size(), out);
    };
    auto started = Clock::now();
    hashSome();
    const double one = Seconds(started);
    started = Clock::now();
    std::thread other(hashSome);
    hashSome();
    other.join();
    return 2 * one / Seconds(started);
}

double Median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    const size_t n = v.size();
    return n % 2 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2;
}

enum class Driver { Check, Direct, One, B2sum };

struct Contender {
    const char* label;
    const char* brief;  // in each round's line
    Driver driver;
    std::vector<double> walls, cpus;
};

}  // namespace

int main(int argc, char** argv) {
    if (argc < 3) {
        std::fprintf(stderr, "usage: check_bench MEDIUM GAME [rounds]\n");
        return 2;
    }
    const fs::path medium = argv[1], game = fs::absolute(argv[2]);
    const int rounds = argc > 3 ? std::max(1, std::atoi(argv[3])) : 5;
#ifndef NDEBUG
    std::printf("note: a debug build; build with CMAKE_BUILD_TYPE=Release and no sanitizers for real figures\n");
#endif
    std::ifstream in(medium / "data" / "hashes.txt", std::ios::binary);
    const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    HashList list;
    if (!in.good() && !in.eof()) {
        std::fprintf(stderr, "check_bench: cannot read %s\n", (medium / "data" / "hashes.txt").c_str());
        return 1;
    }
    if (!ParseHashList(text, list) || list.Game.empty()) {
        std::fprintf(stderr, "check_bench: %s/data/hashes.txt is no hash list with \"game\" entries\n", medium.c_str());
        return 1;
    }

    BenchSystem os;
    DirectSystem direct;
    std::vector<fs::path> links;
    for (BenchSystem* system : {&os, static_cast<BenchSystem*>(&direct)}) {
        system->AddDrive('C', DriveType::Fixed);
        system->MakeDirs("C:\\Games");
        const fs::path link = system->HostPath(kInstallDir);
        std::error_code ec;
        fs::create_directory_symlink(game, link, ec);
        if (ec) {
            std::fprintf(stderr, "check_bench: cannot link %s to %s\n", link.c_str(), game.c_str());
            return 1;
        }
        links.push_back(link);
    }
    // Only the links go with the doubles' folders, not the game.
    struct LinksGo {
        std::vector<fs::path>& paths;
        ~LinksGo() {
            std::error_code e;
            for (const fs::path& path : paths) fs::remove(path, e);
        }
    } linksGo{links};

    uint64_t bytes = 0, onePiece = 0, onePieceBytes = 0, large = 0, largeBytes = 0;
    std::vector<std::string> paths;
    for (const HashEntry& entry : list.Game) {
        bytes += entry.Size;
        if (entry.Size <= kHashPieceSize) ++onePiece, onePieceBytes += entry.Size;
        if (entry.Size > 16 * kHashPieceSize) ++large, largeBytes += entry.Size;
        paths.push_back(os.HostPath(InstalledPath(kInstallDir, entry.Path)).string());
    }
    const double mib = static_cast<double>(bytes) / kMiB;
    std::printf("game: %zu files listed, %.1f MiB; %" PRIu64 " of one piece (%.1f MiB), %" PRIu64
                " over 4 MiB (%.1f MiB, %.0f%% of the bytes)\n",
                list.Game.size(), mib, onePiece, static_cast<double>(onePieceBytes) / kMiB, large,
                static_cast<double>(largeBytes) / kMiB, 100.0 * static_cast<double>(largeBytes) / static_cast<double>(bytes));

    std::vector<Contender> contenders = {
        {"check (CheckGameFiles), through the double", "check", Driver::Check, {}, {}},
        {"check, files opened without the double", "direct", Driver::Direct, {}, {}},
        {"one file at a time, one thread, without the double", "one", Driver::One, {}, {}},
        {"b2sum", "b2sum", Driver::B2sum, {}, {}},
    };
    const size_t n = contenders.size();
    std::vector<double> gains;
    // Round 0 warms the cache and is not counted.
    for (int round = 0; round <= rounds; ++round) {
        if (round > 0) {
            gains.push_back(TwoThreadGain());
            std::printf("round %d (two threads hash %.2f times one's bytes; wall, cores):", round, gains.back());
        }
        for (size_t k = 0; k < n; ++k) {
            Contender& c = contenders[(k + static_cast<size_t>(round)) % n];
            Times t;
            const bool ok = c.driver == Driver::B2sum ? B2sum(paths, t)
                            : c.driver == Driver::Check ? Check(os, list.Game, false, t)
                                                        : Check(direct, list.Game, c.driver == Driver::One, t);
            if (!ok) {
                std::fprintf(stderr, "check_bench: %s failed\n", c.label);
                return 1;
            }
            if (round == 0) continue;
            c.walls.push_back(t.wall);
            c.cpus.push_back(t.cpu);
            std::printf("  %s %.3f s (%.2f)", c.brief, t.wall, t.cpu / t.wall);
        }
        if (round > 0) std::printf("\n");
    }
    std::fflush(stdout);

    const double b2 = Median(contenders.back().walls);
    std::printf("\nmedian of %d rounds (each round's order turned; cache warm), %zu files, %.1f MiB:\n", rounds,
                list.Game.size(), mib);
    std::printf("two threads hashed %.2f times the bytes of one (median of the rounds; 2 on two free cores)\n",
                Median(gains));
    std::printf("%-52s %8s %8s %8s %8s %9s\n", "", "wall s", "CPU s", "cores", "MiB/s", "x b2sum");
    for (const Contender& c : contenders) {
        const double wall = Median(c.walls), cpu = Median(c.cpus);
        std::printf("%-52s %8.3f %8.3f %8.2f %8.0f %9.2f\n", c.label, wall, cpu, cpu / wall, mib / wall, wall / b2);
    }
    for (const Contender& c : contenders) {
        if (c.driver == Driver::B2sum) continue;
        std::printf("%s / b2sum, round by round:", c.brief);
        for (size_t r = 0; r < c.walls.size(); ++r) std::printf(" %.2f", c.walls[r] / contenders.back().walls[r]);
        std::printf("\n");
    }
    for (const size_t i : {size_t{0}, size_t{1}}) {
        const double ratio = Median(contenders[i].walls) / b2;
        std::printf("%s / b2sum %.2f: the goal (at most %.1f) is %s\n", contenders[i].brief, ratio, kGoal,
                    ratio <= kGoal ? "met" : "NOT met");
    }
    return 0;
}
