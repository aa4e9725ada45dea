// Checking a game that carries the update, as the repair does, beside b2sum of the same files.
//
//   check_bench MEDIUM GAME [rounds, default 5] [contenders, default all]
//
// Reads MEDIUM/data/hashes.txt and checks each file its "game" entries name in GAME (a game
// folder as installed: Bin, Resources, the root) as the repair checks it: opened through the
// system services (the tests' double over the real files, its C:\Games\TQ a link to GAME), its
// size read, then PieceHashFile with the progress reported. Every contender takes one untimed
// pass to warm the cache; then each round times them all in turn, the order turning round by
// round, and measures how much two threads hash beside one at that moment (the machine may be
// shared). Prints wall and CPU time (getrusage: all threads; b2sum's as a child) of each round,
// the medians, and the check's time over b2sum's (goal: at most 0.7). The contenders, by the
// names that choose them (a comma list; b2sum always runs):
//   check          the updater's check (PieceHashFile)
//   1              the same on the calling thread alone
//   fit            the same with a buffer of the file's size, not zero-filled for every file
//   ring           pieces read into a ring while a second thread hashes them
//   shared         both threads reading their next piece in turn and hashing it
//   direct, shared-direct   check and shared over the files opened without the double
//   files2, files2-direct   two files at once, each on a thread of its own, piece by piece
//   reads          the double's reads alone
// Figures mean something only from a release build without sanitizers (bench/check_game.sh).

#include <sys/resource.h>
#include <sys/wait.h>
#include <fcntl.h>
#include <spawn.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cinttypes>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "apply/kept_blocks.h"
#include "engine/progress.h"
#include "format/game_files.h"
#include "format/hash_list.h"
#include "platform/exact_read.h"
#include "support/fake_screens.h"
#include "support/fake_system.h"

namespace {

using namespace mendlet;
using Clock = std::chrono::steady_clock;
namespace fs = std::filesystem;

constexpr const char* kInstallDir = "C:\\Games\\TQ";
constexpr double kMiB = 1024.0 * 1024.0;
constexpr double kGoal = 0.7;

using HashFile = bool (*)(FileStream&, uint64_t, std::string&, const std::function<void(uint32_t)>&);

// The real clock, as coarse as Windows' tick count, so that the progress refreshes as in a run.
class BenchSystem : public test::FakeSystem {
public:
    BenchSystem() { start_ = Milliseconds(); }
    uint32_t TickCount() override { return static_cast<uint32_t>(1 + Milliseconds() - start_); }

private:
    static uint64_t Milliseconds() {
        timespec t{};
        ::clock_gettime(CLOCK_MONOTONIC_COARSE, &t);
        return static_cast<uint64_t>(t.tv_sec) * 1000 + static_cast<uint64_t>(t.tv_nsec) / 1000000;
    }
    uint64_t start_ = 0;
};

// --- private variants of PieceHashFile, to measure what a change would bring ---

// PieceHashFile as format/hash_list.cpp has it, with two switches: the batch hashed on the
// calling thread alone, and a buffer of the file's size (up to the batch) left unfilled instead
// of a zero-filled one of the whole batch for every file.
template <bool kTwoThreads, bool kFitBuffer>
bool BatchHash(FileStream& file, uint64_t size, std::string& hex, const std::function<void(uint32_t)>& onBytes) {
    constexpr uint32_t kBatch = 16;
    if (file.SeekFromStart(0) != 0) return false;
    const size_t bufferSize = kFitBuffer ? static_cast<size_t>(std::min<uint64_t>(uint64_t{kBatch} * kHashPieceSize, size))
                                         : size_t{kBatch} * kHashPieceSize;
    std::vector<uint8_t> zeroed(kFitBuffer ? 0 : bufferSize);
    std::unique_ptr<uint8_t[]> unfilled(kFitBuffer ? new uint8_t[bufferSize] : nullptr);
    uint8_t* const buffer = kFitBuffer ? unfilled.get() : zeroed.data();
    struct Digest {
        unsigned char bytes[kHashBytes];
    };
    std::vector<Digest> hashes(kBatch);
    PieceHashes whole;
    for (uint64_t at = 0; at < size;) {
        const uint32_t want = static_cast<uint32_t>(std::min<uint64_t>(bufferSize, size - at));
        if (ReadExact(file, buffer, want) != ExactRead::Full) return false;
        if (onBytes) onBytes(want);
        const uint32_t pieces = (want + kHashPieceSize - 1) / kHashPieceSize;
        const auto hashRange = [&](uint32_t first, uint32_t end) {
            for (uint32_t i = first; i < end; ++i) {
                const size_t offset = static_cast<size_t>(i) * kHashPieceSize;
                PieceHashes::OfPiece(buffer + offset, std::min<size_t>(kHashPieceSize, want - offset), hashes[i].bytes);
            }
        };
        const uint32_t half = kTwoThreads ? pieces / 2 : 0;
        std::thread other;
        if (half > 0) other = std::thread(hashRange, 0u, half);
        hashRange(half, pieces);
        if (other.joinable()) other.join();
        for (uint32_t i = 0; i < pieces; ++i) whole.Add(hashes[i].bytes);
        at += want;
    }
    uint8_t extra = 0;
    uint32_t got = 0;
    if (!file.Read(&extra, 1, got) || got != 0) return false;
    hex = whole.FinalHex(size);
    return true;
}

// A candidate: pieces read straight into a ring of kept blocks while a second thread hashes
// them; the reader hashes too whenever the ring is full and once everything is read, so both
// cores hash and the reads overlap the hashing. A file of one piece is read and hashed on the
// calling thread: a thread would cost more than it saves.
bool RingHash(FileStream& file, uint64_t size, std::string& hex, const std::function<void(uint32_t)>& onBytes) {
    constexpr uint32_t kRing = 4;  // 1 MiB; 16 pieces measured no faster
    if (file.SeekFromStart(0) != 0) return false;
    const uint64_t count = (size + kHashPieceSize - 1) / kHashPieceSize;
    struct Digest {
        unsigned char bytes[kHashBytes];
    };
    std::vector<Digest> hashes(static_cast<size_t>(count));
    const auto pieceSize = [&](uint64_t index) {
        return static_cast<uint32_t>(std::min<uint64_t>(kHashPieceSize, size - index * kHashPieceSize));
    };
    const auto finish = [&]() {
        uint8_t extra = 0;
        uint32_t got = 0;
        if (!file.Read(&extra, 1, got) || got != 0) return false;
        PieceHashes whole;
        for (const Digest& d : hashes) whole.Add(d.bytes);
        hex = whole.FinalHex(size);
        return true;
    };
    if (count <= 1) {
        KeptBlock block = TakeKeptBlock();
        const uint32_t want = count ? pieceSize(0) : 0;
        if (want && ReadExact(file, block.get(), want) != ExactRead::Full) return false;
        if (want && onBytes) onBytes(want);
        if (want) PieceHashes::OfPiece(block.get(), want, hashes[0].bytes);
        return finish();
    }

    enum class State { Free, Full, Hashing };
    struct Slot {
        KeptBlock data;
        uint64_t index = 0;
        State state = State::Free;
    };
    const uint32_t slots = static_cast<uint32_t>(std::min<uint64_t>(kRing, count));
    std::vector<Slot> ring(slots);
    for (Slot& slot : ring) slot.data = TakeKeptBlock();
    std::mutex mutex;
    std::condition_variable changed;
    bool stop = false;
    // Hashes the full slot first in the file, if any; the lock is let go meanwhile.
    const auto hashOne = [&](std::unique_lock<std::mutex>& lock) {
        Slot* first = nullptr;
        for (Slot& slot : ring)
            if (slot.state == State::Full && (!first || slot.index < first->index)) first = &slot;
        if (!first) return false;
        first->state = State::Hashing;
        lock.unlock();
        PieceHashes::OfPiece(first->data.get(), pieceSize(first->index), hashes[static_cast<size_t>(first->index)].bytes);
        lock.lock();
        first->state = State::Free;
        changed.notify_all();
        return true;
    };
    std::thread helper([&] {
        std::unique_lock<std::mutex> lock(mutex);
        while (!stop)
            if (!hashOne(lock)) changed.wait(lock);
    });
    bool read = true;
    for (uint64_t i = 0; i < count && read; ++i) {
        Slot& slot = ring[i % slots];
        {
            std::unique_lock<std::mutex> lock(mutex);
            while (slot.state != State::Free)
                if (!hashOne(lock)) changed.wait(lock);
        }
        const uint32_t want = pieceSize(i);
        read = ReadExact(file, slot.data.get(), want) == ExactRead::Full;
        if (!read) break;
        if (onBytes) onBytes(want);
        std::lock_guard<std::mutex> lock(mutex);
        slot.index = i;
        slot.state = State::Full;
        changed.notify_all();
    }
    {
        std::unique_lock<std::mutex> lock(mutex);
        for (;;) {
            if (!read) break;  // what waits is of no use now
            if (hashOne(lock)) continue;
            if (std::none_of(ring.begin(), ring.end(), [](const Slot& s) { return s.state == State::Hashing; })) break;
            changed.wait(lock);
        }
        stop = true;
        changed.notify_all();
    }
    helper.join();
    return read && finish();
}

// Another candidate: both threads take the next piece in turn, each reading it into a block
// of its own under a lock (so the file is still read in order, from its start, with no seek)
// and hashing it at once, while it is in that core's cache. Only the calling thread reports
// progress, for both. A file of one piece is read and hashed on the calling thread.
bool SharedHash(FileStream& file, uint64_t size, std::string& hex, const std::function<void(uint32_t)>& onBytes) {
    if (file.SeekFromStart(0) != 0) return false;
    const uint64_t count = (size + kHashPieceSize - 1) / kHashPieceSize;
    struct Digest {
        unsigned char bytes[kHashBytes];
    };
    std::vector<Digest> hashes(static_cast<size_t>(count));
    std::mutex mutex;
    uint64_t next = 0, read = 0, reported = 0;  // guarded by mutex
    bool failed = false;
    const auto report = [&]() {
        uint64_t now = 0;
        {
            std::lock_guard<std::mutex> lock(mutex);
            now = read;
        }
        if (onBytes && now > reported) onBytes(static_cast<uint32_t>(now - reported));
        reported = now;
    };
    const auto work = [&](bool caller) {
        KeptBlock block = TakeKeptBlock();
        for (;;) {
            uint64_t index = 0;
            uint32_t want = 0;
            {
                std::lock_guard<std::mutex> lock(mutex);
                if (failed || next == count) return;
                index = next++;
                want = static_cast<uint32_t>(std::min<uint64_t>(kHashPieceSize, size - index * kHashPieceSize));
                if (ReadExact(file, block.get(), want) != ExactRead::Full) {
                    failed = true;
                    return;
                }
                read += want;
            }
            PieceHashes::OfPiece(block.get(), want, hashes[static_cast<size_t>(index)].bytes);
            if (caller) report();
        }
    };
    std::thread helper;
    if (count > 1) helper = std::thread(work, false);
    work(true);
    if (helper.joinable()) helper.join();
    report();
    if (failed) return false;
    uint8_t extra = 0;
    uint32_t got = 0;
    if (!file.Read(&extra, 1, got) || got != 0) return false;
    PieceHashes whole;
    for (const Digest& d : hashes) whole.Add(d.bytes);
    hex = whole.FinalHex(size);
    return true;
}

// One thread, one piece at a time into a kept block, hashed while it is in the cache: the
// kernel of the check that takes two files at once.
bool PieceByPiece(FileStream& file, uint64_t size, std::string& hex, const std::function<void(uint32_t)>& onBytes) {
    if (file.SeekFromStart(0) != 0) return false;
    KeptBlock block = TakeKeptBlock();
    PieceHashes whole;
    for (uint64_t at = 0; at < size;) {
        const uint32_t want = static_cast<uint32_t>(std::min<uint64_t>(kHashPieceSize, size - at));
        if (ReadExact(file, block.get(), want) != ExactRead::Full) return false;
        if (onBytes) onBytes(want);
        unsigned char hash[kHashBytes];
        PieceHashes::OfPiece(block.get(), want, hash);
        whole.Add(hash);
        at += want;
    }
    uint8_t extra = 0;
    uint32_t got = 0;
    if (!file.Read(&extra, 1, got) || got != 0) return false;
    hex = whole.FinalHex(size);
    return true;
}

// The double's reads alone, in 4 MiB reads, the hashing left out.
bool ReadOnly(FileStream& file, uint64_t size, std::string& hex, const std::function<void(uint32_t)>& onBytes) {
    static std::vector<uint8_t> buffer(16 * kHashPieceSize);
    if (file.SeekFromStart(0) != 0) return false;
    for (uint64_t at = 0; at < size;) {
        const uint32_t want = static_cast<uint32_t>(std::min<uint64_t>(buffer.size(), size - at));
        if (ReadExact(file, buffer.data(), want) != ExactRead::Full) return false;
        if (onBytes) onBytes(want);
        at += want;
    }
    hex.clear();
    return true;
}

// --- the check, as app/repair.cpp does it ---

// A file read straight through the system, without the double: what the double's own work
// (its path look-ups, checks and counts) adds shows beside it.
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

std::unique_ptr<FileStream> OpenDirect(const std::string& hostPath) {
    const int fd = ::open(hostPath.c_str(), O_RDONLY | O_CLOEXEC);
    return fd < 0 ? nullptr : std::make_unique<PosixStream>(fd);
}

// Whether the listed game file is as the list says; reads it whole only when its size is right.
// With a host path, the file is opened without the double.
bool Intact(RunContext& run, const HashEntry& game, bool& missing, HashFile hashFile, const std::string* hostPath) {
    auto file = hostPath ? OpenDirect(*hostPath)
                         : run.os.OpenRead(InstalledPath(run.state.InstallDir, game.Path), ShareMode::Read);
    missing = !file;
    if (!file) return false;
    const int64_t size = file->SeekToEnd();
    if (size < 0 || static_cast<uint64_t>(size) != game.Size) {
        ReportProgress(run, static_cast<uint32_t>(game.Size));
        return false;
    }
    std::string hash;
    const bool read = hashFile(*file, game.Size, hash, [&run](uint32_t bytes) { ReportProgress(run, bytes); });
    return read && (hashFile == ReadOnly || hash == game.Hash);
}

struct Times {
    double wall = 0, cpu = 0;
    double small = 0;  // of the wall, on files of one piece (when the files are taken in turn)
};

double CpuSeconds(int who) {
    rusage usage{};
    ::getrusage(who, &usage);
    return static_cast<double>(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
           static_cast<double>(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
}

double Seconds(Clock::time_point since) { return std::chrono::duration<double>(Clock::now() - since).count(); }

// Returns how many files were found intact, or -1 when one was not.
long Check(BenchSystem& os, const std::vector<HashEntry>& games, HashFile hashFile, const std::vector<std::string>* hostPaths,
           Times& times) {
    test::FakeScreens screens;
    UpdateState state;
    state.InstallDir = kInstallDir;
    RunContext run{state, os, screens};
    for (const HashEntry& game : games) state.TotalBytes += static_cast<uint32_t>(game.Size);
    state.LastRefreshTick = os.TickCount();
    ProgressScreen& progress = screens.Progress();
    const double cpu = CpuSeconds(RUSAGE_SELF);
    const auto started = Clock::now();
    long intact = 0;
    for (size_t i = 0; i < games.size(); ++i) {
        const HashEntry& game = games[i];
        const auto fileStarted = Clock::now();
        progress.SetFileLabel("Checking " + game.Path);
        progress.UpdateNow();
        bool missing = false;
        if (!Intact(run, game, missing, hashFile, hostPaths ? &(*hostPaths)[i] : nullptr)) {
            std::fprintf(stderr, "check_bench: %s is %s\n", game.Path.c_str(), missing ? "missing" : "damaged");
            return -1;
        }
        ++intact;
        if (game.Size <= kHashPieceSize) times.small += Seconds(fileStarted);
    }
    times.wall = Seconds(started);
    times.cpu = CpuSeconds(RUSAGE_SELF) - cpu;
    return intact;
}

// A stream of the double taken by two threads: the double counts every call in maps of its
// own, so each call is made under the one lock that OpenRead is called under.
class LockedStream : public FileStream {
public:
    LockedStream(std::unique_ptr<FileStream> inner, std::mutex& mutex) : inner_(std::move(inner)), mutex_(mutex) {}
    bool Read(void* buffer, uint32_t size, uint32_t& got) override {
        std::lock_guard<std::mutex> lock(mutex_);
        return inner_->Read(buffer, size, got);
    }
    bool Write(const void* buffer, uint32_t size, uint32_t& put) override {
        std::lock_guard<std::mutex> lock(mutex_);
        return inner_->Write(buffer, size, put);
    }
    int64_t SeekFromStart(int64_t position) override {
        std::lock_guard<std::mutex> lock(mutex_);
        return inner_->SeekFromStart(position);
    }
    int64_t SeekToEnd() override {
        std::lock_guard<std::mutex> lock(mutex_);
        return inner_->SeekToEnd();
    }
    bool SetLastWriteDosTime(uint32_t dosDateTime) override {
        std::lock_guard<std::mutex> lock(mutex_);
        return inner_->SetLastWriteDosTime(dosDateTime);
    }
    bool Flush() override {
        std::lock_guard<std::mutex> lock(mutex_);
        return inner_->Flush();
    }

private:
    std::unique_ptr<FileStream> inner_;
    std::mutex& mutex_;
};

// The check with two files at once: two threads each take the next file of the list and check it
// whole on their own, the progress reported under a lock (taking the largest files first measured
// no faster). With host paths, the files are opened without the double, and need no lock.
long CheckAcross(BenchSystem& os, const std::vector<HashEntry>& games, const std::vector<std::string>* hostPaths,
                 Times& times) {
    test::FakeScreens screens;
    UpdateState state;
    state.InstallDir = kInstallDir;
    RunContext run{state, os, screens};
    for (const HashEntry& game : games) state.TotalBytes += static_cast<uint32_t>(game.Size);
    state.LastRefreshTick = os.TickCount();
    ProgressScreen& progress = screens.Progress();
    std::mutex osMutex, runMutex;
    size_t next = 0;
    long intact = 0;
    bool bad = false;
    const auto worker = [&] {
        for (;;) {
            const HashEntry* game = nullptr;
            size_t index = 0;
            {
                std::lock_guard<std::mutex> lock(runMutex);
                if (bad || next == games.size()) return;
                index = next++;
                game = &games[index];
                progress.SetFileLabel("Checking " + game->Path);
                progress.UpdateNow();
            }
            std::unique_ptr<FileStream> file;
            if (hostPaths) {
                file = OpenDirect((*hostPaths)[index]);
            } else {
                std::lock_guard<std::mutex> lock(osMutex);
                if (auto inner = os.OpenRead(InstalledPath(kInstallDir, game->Path), ShareMode::Read))
                    file = std::make_unique<LockedStream>(std::move(inner), osMutex);
            }
            std::string hash;
            const bool ok = file && file->SeekToEnd() == static_cast<int64_t>(game->Size) &&
                            PieceByPiece(*file, game->Size, hash, [&](uint32_t bytes) {
                                std::lock_guard<std::mutex> lock(runMutex);
                                ReportProgress(run, bytes);
                            }) &&
                            hash == game->Hash;
            file.reset();
            std::lock_guard<std::mutex> lock(runMutex);
            if (!ok) {
                std::fprintf(stderr, "check_bench: %s is missing or damaged\n", game->Path.c_str());
                bad = true;
            }
            intact += ok;
        }
    };
    const double cpu = CpuSeconds(RUSAGE_SELF);
    const auto started = Clock::now();
    std::thread other(worker);
    worker();
    other.join();
    times.wall = Seconds(started);
    times.cpu = CpuSeconds(RUSAGE_SELF) - cpu;
    return bad ? -1 : intact;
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

enum class Driver { InTurn, InTurnDirect, Across, AcrossDirect, B2sum };

struct Contender {
    const char* label;
    const char* brief;  // in each round's line, and to choose it
    Driver driver;
    HashFile hashFile;  // for files taken in turn
    std::vector<double> walls, cpus, smalls;
};

}  // namespace

int main(int argc, char** argv) {
    if (argc < 3) {
        std::fprintf(stderr, "usage: check_bench MEDIUM GAME [rounds] "
                             "[check,1,fit,ring,shared,direct,shared-direct,files2,files2-direct,reads]\n");
        return 2;
    }
    const fs::path medium = argv[1], game = fs::absolute(argv[2]);
    const int rounds = argc > 3 ? std::max(1, std::atoi(argv[3])) : 5;
    // Built by appending: GCC 12's -Wrestrict misfires on "," + text in an optimised build.
    std::string only;
    if (argc > 4) only.append(",").append(argv[4]).append(",");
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
    os.AddDrive('C', DriveType::Fixed);
    os.MakeDirs("C:\\Games");
    const fs::path link = os.HostPath(kInstallDir);
    std::error_code ec;
    fs::create_directory_symlink(game, link, ec);
    if (ec) {
        std::fprintf(stderr, "check_bench: cannot link %s to %s\n", link.c_str(), game.c_str());
        return 1;
    }
    // Only the link goes with the double's folder, not the game.
    struct LinkGoes {
        fs::path path;
        ~LinkGoes() {
            std::error_code e;
            fs::remove(path, e);
        }
    } linkGoes{link};

    uint64_t bytes = 0, onePiece = 0, onePieceBytes = 0, overBatch = 0, overBatchBytes = 0;
    std::vector<std::string> paths;
    for (const HashEntry& entry : list.Game) {
        bytes += entry.Size;
        if (entry.Size <= kHashPieceSize) ++onePiece, onePieceBytes += entry.Size;
        if (entry.Size > 16 * kHashPieceSize) ++overBatch, overBatchBytes += entry.Size;
        paths.push_back(os.HostPath(InstalledPath(kInstallDir, entry.Path)).string());
    }
    const double mib = static_cast<double>(bytes) / kMiB;
    std::printf("game: %zu files listed, %.1f MiB; %" PRIu64 " of one piece (%.1f MiB), %" PRIu64
                " over 4 MiB (%.1f MiB, %.0f%% of the bytes)\n",
                list.Game.size(), mib, onePiece, static_cast<double>(onePieceBytes) / kMiB, overBatch,
                static_cast<double>(overBatchBytes) / kMiB, 100.0 * static_cast<double>(overBatchBytes) / static_cast<double>(bytes));

    {
        // The hash alone, one thread, on a piece that stays in the processor's cache.
        std::vector<uint8_t> piece(kHashPieceSize, 0x5a);
        unsigned char out[kHashBytes];
        const double cpu = CpuSeconds(RUSAGE_SELF);
        const auto started = Clock::now();
        for (int i = 0; i < 400; ++i) PieceHashes::OfPiece(piece.data(), piece.size(), out);
        std::printf("BLAKE2b of a cached piece, one thread: %.0f MiB/s of wall time, %.0f MiB/s of CPU time\n",
                    100 / Seconds(started), 100 / (CpuSeconds(RUSAGE_SELF) - cpu));
    }
    std::vector<Contender> contenders = {
        {"check (PieceHashFile)", "check", Driver::InTurn, PieceHashFile, {}, {}, {}},
        {"check, one thread", "1", Driver::InTurn, BatchHash<false, false>, {}, {}, {}},
        {"check, buffer of the file's size", "fit", Driver::InTurn, BatchHash<true, true>, {}, {}, {}},
        {"check, reading beside hashing", "ring", Driver::InTurn, RingHash, {}, {}, {}},
        {"check, each thread reading its pieces", "shared", Driver::InTurn, SharedHash, {}, {}, {}},
        {"check, files opened without the double", "direct", Driver::InTurnDirect, PieceHashFile, {}, {}, {}},
        {"check, each thread reading, without the double", "shared-direct", Driver::InTurnDirect, SharedHash, {}, {}, {}},
        {"check, two files at once", "files2", Driver::Across, nullptr, {}, {}, {}},
        {"check, two files at once, without the double", "files2-direct", Driver::AcrossDirect, nullptr, {}, {}, {}},
        {"the double's reads alone", "reads", Driver::InTurn, ReadOnly, {}, {}, {}},
        {"b2sum", "b2sum", Driver::B2sum, nullptr, {}, {}, {}},
    };
    if (!only.empty())
        std::erase_if(contenders, [&](const Contender& c) {
            return c.driver != Driver::B2sum && only.find(std::string(",").append(c.brief).append(",")) == std::string::npos;
        });
    const bool withCheck = contenders.front().hashFile == PieceHashFile;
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
            if (c.driver != Driver::B2sum) {
                const bool across = c.driver == Driver::Across || c.driver == Driver::AcrossDirect;
                const bool direct = c.driver == Driver::InTurnDirect || c.driver == Driver::AcrossDirect;
                const std::vector<std::string>* hostPaths = direct ? &paths : nullptr;
                const long intact = across ? CheckAcross(os, list.Game, hostPaths, t)
                                           : Check(os, list.Game, c.hashFile, hostPaths, t);
                if (intact != static_cast<long>(list.Game.size())) {
                    std::fprintf(stderr, "check_bench: %s: not every file is intact\n", c.label);
                    return 1;
                }
            } else if (!B2sum(paths, t)) {
                std::fprintf(stderr, "check_bench: b2sum failed\n");
                return 1;
            }
            if (round == 0) continue;
            c.walls.push_back(t.wall);
            c.cpus.push_back(t.cpu);
            c.smalls.push_back(t.small);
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
    std::printf("%-46s %8s %8s %8s %8s %9s %11s\n", "", "wall s", "CPU s", "cores", "MiB/s", "x b2sum",
                "one-piece s");
    for (const Contender& c : contenders) {
        const double wall = Median(c.walls), cpu = Median(c.cpus);
        std::printf("%-46s %8.3f %8.3f %8.2f %8.0f %9.2f", c.label, wall, cpu, cpu / wall, mib / wall, wall / b2);
        if (c.driver == Driver::InTurn || c.driver == Driver::InTurnDirect) std::printf(" %11.3f", Median(c.smalls));
        std::printf("\n");
    }
    std::printf("(one-piece s: the part of the wall time spent on the files of one piece, taken in turn)\n");
    for (const Contender& c : contenders) {
        if (c.driver == Driver::B2sum || c.hashFile == ReadOnly) continue;
        std::printf("%s / b2sum, round by round:", c.brief);
        for (size_t r = 0; r < c.walls.size(); ++r) std::printf(" %.2f", c.walls[r] / contenders.back().walls[r]);
        std::printf("\n");
    }
    if (!withCheck) return 0;
    const double ratio = Median(contenders[0].walls) / b2;
    std::printf("check / b2sum %.2f: the goal (at most %.1f) is %s\n", ratio, kGoal, ratio <= kGoal ? "met" : "NOT met");
    return 0;
}
