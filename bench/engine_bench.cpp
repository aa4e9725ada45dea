// Throughput of the file patcher on real files, beside a plain copy of as many bytes.
//
//   engine_bench [MiB to produce, default 1024] [rounds, default 5]
//
// Builds an update of 16 game files from a mix of "R" and "W" commands in a temporary folder
// (TMPDIR), applies it through ApplyPatchRecord, copies the produced files with a plain
// read-write loop, and prints both rates and their ratio. Removes its files when done.
// Figures mean something only from a release build without sanitizers:
//   cmake -S . -B build/bench -DCMAKE_BUILD_TYPE=Release -DMENDLET_SANITIZE=OFF
//   cmake --build build/bench --target engine_bench && build/bench/engine_bench

#include <algorithm>
#include <chrono>
#include <cinttypes>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include <unistd.h>

#include "engine/patcher.h"
#include "media/disc_drives.h"
#include "support/fake_screens.h"
#include "support/fake_system.h"
#include "support/pad_writer.h"

namespace {

using namespace mendlet;
using Clock = std::chrono::steady_clock;

constexpr int kFiles = 16;
constexpr uint32_t kSourceSize = 8u << 20;  // the old copy of each game file on the disc
constexpr double kMiB = 1024.0 * 1024.0;

// The real clock, so that the progress display refreshes as often as it would in a run.
class BenchSystem : public test::FakeSystem {
public:
    uint32_t TickCount() override {
        auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start_).count();
        return static_cast<uint32_t>(1 + ms);
    }

private:
    Clock::time_point start_ = Clock::now();
};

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

}  // namespace

int main(int argc, char** argv) {
    uint64_t mib = argc > 1 ? std::strtoull(argv[1], nullptr, 10) : 1024;
    int rounds = argc > 2 ? std::atoi(argv[2]) : 5;
    if (mib < 16 || mib > 4000 || rounds < 1) {
        std::fprintf(stderr, "usage: engine_bench [MiB 16..4000] [rounds]\n");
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
    auto median = [](std::vector<double> v) {
        std::sort(v.begin(), v.end());
        size_t n = v.size();
        return n % 2 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2;
    };
    std::printf("median of %d rounds: engine %.0f MiB/s, plain copy %.0f MiB/s, engine time / copy time %.2f "
                "(goal: at most 1.25)\n",
                rounds, size / median(engineTimes), size / median(copyTimes), median(ratios));
    return 0;  // the double removes its folder
}
