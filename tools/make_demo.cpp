// Generates the bundled demo: an old installation of the game, its two discs, an update medium
// whose PAD files rebuild the new version from the discs, and the expected result.
//
//   make_demo OUT
//     OUT/game/        the installed game (old files), to copy to C:\Games\Tamsel Quorridge
//     OUT/disc1/ OUT/disc2/   the two game discs, with their markers cd01.idx and cd02.idx
//     OUT/medium/      data.bin, data\Update.txt, data\CD_1.0\*.pad (mendlet.exe goes beside them)
//     OUT/expected/    the game folder as it must be after the update
//     OUT/expected.txt one line per game file: relative path, then "deleted" or its size and
//                      last-write time (seconds since 1970, the DOS time read as UTC)

#include <cstdint>
#include <cstdio>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <string>
#include <unordered_map>
#include <vector>

namespace fs = std::filesystem;

namespace {

struct Random {
    uint64_t state;
    uint32_t Next() {
        state = state * 6364136223846793005ull + 1442695040888963407ull;
        return static_cast<uint32_t>(state >> 33);
    }
};

// Data that compresses poorly but repeats a little, like game resources.
std::string MakeData(uint64_t seed, size_t size) {
    Random r{seed};
    std::string data(size, '\0');
    for (size_t i = 0; i < size; ++i) data[i] = static_cast<char>(r.Next() & 0xFF);
    return data;
}

// The new version: old stretches kept, some moved, some replaced, some bytes added.
std::string Revise(const std::string& old, uint64_t seed) {
    Random r{seed};
    std::string result;
    size_t pos = 0;
    while (pos < old.size()) {
        size_t keep = std::min(old.size() - pos, size_t{20000} + r.Next() % 150000);
        result.append(old, pos, keep);
        pos += keep;
        switch (r.Next() % 3) {
            case 0: result += MakeData(r.Next(), 500 + r.Next() % 4000); break;          // new bytes
            case 1: pos += std::min(old.size() - pos, size_t{100} + r.Next() % 3000); break;  // dropped
            default: result.append(old, r.Next() % (old.size() / 2), 2000); break;    // copied from elsewhere
        }
    }
    return result;
}

void PutU32(std::string& out, uint32_t v) {
    for (int i = 0; i < 4; ++i) out += static_cast<char>((v >> (8 * i)) & 0xFF);
}

std::string PadHeader(char kind, uint32_t size, const std::string& name, uint32_t dosTime) {
    std::string out;
    out += kind;
    PutU32(out, size);
    out += static_cast<char>(name.size());
    out += name;
    PutU32(out, dosTime);
    return out;
}

void FlushWrite(std::string& pad, std::string& pending) {
    if (pending.empty()) return;
    pad += 'W';
    PutU32(pad, static_cast<uint32_t>(pending.size()));
    pad += pending;
    pending.clear();
}

// "R" for every stretch found in the old file (matched on 64-byte blocks), "W" for the rest.
std::string DiffCommands(const std::string& old, const std::string& now) {
    constexpr size_t kBlock = 64;
    std::unordered_map<std::string_view, size_t> blocks;
    for (size_t off = 0; off + kBlock <= old.size(); off += kBlock)
        blocks.emplace(std::string_view(old).substr(off, kBlock), off);
    std::string pad, pending;
    size_t i = 0;
    while (i < now.size()) {
        auto found = i + kBlock <= now.size() ? blocks.find(std::string_view(now).substr(i, kBlock)) : blocks.end();
        if (found == blocks.end()) {
            pending += now[i++];
            continue;
        }
        size_t off = found->second, len = kBlock;
        while (i + len < now.size() && off + len < old.size() && now[i + len] == old[off + len]) ++len;
        FlushWrite(pad, pending);
        pad += 'R';
        PutU32(pad, static_cast<uint32_t>(off));
        PutU32(pad, static_cast<uint32_t>(len));
        i += len;
    }
    FlushWrite(pad, pending);
    return pad;
}

void Put(const fs::path& path, const std::string& bytes) {
    fs::create_directories(path.parent_path());
    std::ofstream(path, std::ios::binary) << bytes;
}

uint32_t DosTime(int year, int month, int day, int hour, int minute, int second) {
    uint32_t date = static_cast<uint32_t>(((year - 1980) << 9) | (month << 5) | day);
    uint32_t time = static_cast<uint32_t>((hour << 11) | (minute << 5) | (second / 2));
    return date << 16 | time;
}

int64_t DosToUnix(uint32_t dos) {
    std::tm tm{};
    tm.tm_year = static_cast<int>(dos >> 25) + 80;
    tm.tm_mon = static_cast<int>((dos >> 21) & 15) - 1;
    tm.tm_mday = static_cast<int>((dos >> 16) & 31);
    tm.tm_hour = static_cast<int>((dos >> 11) & 31);
    tm.tm_min = static_cast<int>((dos >> 5) & 63);
    tm.tm_sec = static_cast<int>(dos & 31) * 2;
    return static_cast<int64_t>(timegm(&tm));
}

struct GameFile {
    std::string name;    // as stored in the PAD header
    std::string folder;  // "Bin\", "Resources\" or ""
    int disc;
    char kind;           // P: rebuilt, A: added, D: removed
    size_t size;         // of the old copy (P, D) or the new file (A)
};

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::cerr << "usage: make_demo OUT\n";
        return 2;
    }
    const fs::path out = argv[1];
    fs::remove_all(out);

    const std::vector<GameFile> files = {
        {"tamsel.exe", "Bin\\", 1, 'P', 900000},
        {"tqlaunch.exe", "", 1, 'P', 150000},
        {"readme.txt", "", 1, 'A', 6000},
        {"tq00.mrf", "Resources\\", 1, 'P', 2500000},
        {"tq01.mrf", "Resources\\", 1, 'P', 1200000},
        {"tq60.loc", "Resources\\", 1, 'P', 300000},
        {"tq22.mrf", "Resources\\", 2, 'P', 2200000},
        {"tq23.mrf", "Resources\\", 2, 'P', 800000},
        {"tq61.loc", "Resources\\", 2, 'D', 120000},
        {"tq70.mrf", "Resources\\", 2, 'A', 400000},
    };
    const uint32_t stamp = DosTime(2003, 11, 28, 16, 45, 20);

    Put(out / "disc1" / "cd01.idx", "");
    Put(out / "disc2" / "cd02.idx", "");
    std::ofstream expected(out / "expected.txt");
    uint64_t seed = 1;
    for (const GameFile& f : files) {
        std::string rel = f.folder;
        for (char& c : rel) if (c == '\\') c = '/';
        rel += f.name;
        std::string padName = f.name.substr(0, f.name.find('.')) + (f.kind == 'A' ? "_add" : "") + ".pad";
        fs::path pad = out / "medium" / "data" / "CD_1.0" / padName;
        std::string old = MakeData(seed++, f.size);
        if (f.kind != 'A') {
            Put(out / "game" / rel, old);
            Put(out / (f.disc == 1 ? "disc1" : "disc2") / rel, old);
        } else if (f.name == "readme.txt") {
            Put(out / "game" / rel, "Tamsel Quorridge\r\nRead me, version 1.0.\r\n");  // replaced by the update
        }
        if (f.kind == 'D') {
            Put(pad, PadHeader('D', 0, f.name, 0));
            expected << rel << " deleted\n";
            continue;
        }
        std::string now = f.kind == 'A'
            ? (f.name == "readme.txt" ? std::string("Tamsel Quorridge\r\nRead me, version 1.02.\r\n") + std::string(f.size, '.')
                                      : MakeData(seed++ * 7919, f.size))
            : Revise(old, seed++ * 104729);
        std::string commands;
        if (f.kind == 'A') {
            commands += 'W';
            PutU32(commands, static_cast<uint32_t>(now.size()));
            commands += now;
        } else {
            commands = DiffCommands(old, now);
        }
        Put(pad, PadHeader(f.kind, static_cast<uint32_t>(now.size()), f.name, stamp) + commands);
        Put(out / "expected" / rel, now);
        expected << rel << " " << now.size() << " " << DosToUnix(stamp) << "\n";
    }

    Put(out / "medium" / "data.bin",
        "Tamsel Quorridge update\r\nFIRST\r\n\r\n\r\nEnglish\r\n\r\n\r\n1.02\r\n");
    Put(out / "medium" / "data" / "Update.txt",
        "Tamsel Quorridge - Update v1.02\n"
        "------------------------------------------------------------------------\n"
        "\n"
        "This update brings your copy of Tamsel Quorridge to version 1.02.\n"
        "\n"
        "What is new:\n"
        "  * The lighthouse puzzle no longer locks when the lamp is lit twice.\n"
        "  * Subtitles stay on screen long enough to read in the harbour scenes.\n"
        "  * The launcher finds the second disc in any CD-ROM drive.\n"
        "\n"
        "You need the game's discs 1 and 2. Keep them at hand: the update asks for\n"
        "the disc it needs. Saved games of version 1.0 cannot be loaded afterwards.\n");
    std::cout << "demo written to " << out << "\n";
    return 0;
}
