// Generates the bundled demo: an old installation of the game, its two discs, the new version,
// and the update medium that mendlet-pack builds from them, as a publisher would.
//
//   make_demo OUT [--pad-format 1]   (the medium's PAD files in the first form)
//     OUT/game/        the installed game (old files), to copy to C:\Games\Tamsel Quorridge
//     OUT/disc1/ OUT/disc2/   the two game discs, with their markers cd01.idx and cd02.idx
//     OUT/expected/    the new version: the game folder as it must be after the update
//     OUT/Update.txt   the notice
//     OUT/medium/      built by mendlet-pack: data.bin, data\Update.txt, data\CD_1.0\*.pad
//                      (mendlet.exe goes beside them)
//     OUT/expected.txt one line per game file the update changes: relative path, then "deleted"
//                      or its size and last-write time (seconds since 1970, the DOS time read as
//                      UTC); the files it leaves as the discs hold them are not listed

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <string>
#include <vector>

#include "platform/dos_time.h"

namespace fs = std::filesystem;
using mendlet::DosDateTime;
using mendlet::DosToUnix;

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

void Put(const fs::path& path, const std::string& bytes) {
    fs::create_directories(path.parent_path());
    std::ofstream(path, std::ios::binary) << bytes;
}

// Stamps a file with a wall-clock time of this machine's time zone, as a publisher's files are.
void Stamp(const fs::path& path, int year, int month, int day, int hour, int minute, int second) {
    std::tm local{};
    local.tm_year = year - 1900, local.tm_mon = month - 1, local.tm_mday = day;
    local.tm_hour = hour, local.tm_min = minute, local.tm_sec = second, local.tm_isdst = -1;
    fs::last_write_time(path, std::chrono::file_clock::from_sys(std::chrono::system_clock::from_time_t(std::mktime(&local))));
}

// A path as one word for the shell, whatever it holds. Built by appending: GCC 12's
// -Wrestrict misfires on "'" + text + "'" in an optimised build.
std::string Quoted(const fs::path& path) {
    std::string word(1, '\'');
    for (char c : path.string()) {
        if (c == '\'') word += "'\\''";
        else word += c;
    }
    word += '\'';
    return word;
}

struct GameFile {
    std::string name;    // as stored in the PAD header
    std::string folder;  // "Bin\", "Resources\" or ""
    int disc;
    char kind;           // P: rebuilt, A: added, D: removed, U: unchanged (the disc holds it)
    size_t size;         // of the old copy (P, D) or the new file (A)
};

}  // namespace

int main(int argc, char** argv) {
    const bool firstForm = argc == 4 && std::string(argv[2]) == "--pad-format" && std::string(argv[3]) == "1";
    if (argc != 2 && !firstForm) {
        std::cerr << "usage: make_demo OUT [--pad-format 1]\n";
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
        {"tq02.mrf", "Resources\\", 1, 'U', 300000},
        {"tq03.mrf", "Resources\\", 1, 'U', 200000},
        {"tq30.mrf", "Resources\\", 2, 'U', 250000},
    };
    const uint32_t stamp = DosDateTime(2003, 11, 28, 16, 45, 20);

    Put(out / "disc1" / "cd01.idx", "");
    Put(out / "disc2" / "cd02.idx", "");
    std::ofstream expected(out / "expected.txt");
    uint64_t seed = 1;
    for (const GameFile& f : files) {
        std::string rel = f.folder;
        for (char& c : rel) if (c == '\\') c = '/';
        rel += f.name;
        std::string old = MakeData(seed++, f.size);
        if (f.kind != 'A') {
            Put(out / "game" / rel, old);
            Put(out / (f.disc == 1 ? "disc1" : "disc2") / rel, old);
        } else if (f.name == "readme.txt") {
            Put(out / "game" / rel, "Tamsel Quorridge\r\nRead me, version 1.0.\r\n");  // replaced by the update
        }
        if (f.kind == 'D') {
            expected << rel << " deleted\n";
            continue;
        }
        // Left as installed, time and all: the new version holds the disc's bytes.
        if (f.kind == 'U') {
            Put(out / "expected" / rel, old);
            continue;
        }
        std::string now = f.kind == 'A'
            ? (f.name == "readme.txt" ? std::string("Tamsel Quorridge\r\nRead me, version 1.02.\r\n") + std::string(f.size, '.')
                                      : MakeData(seed++ * 7919, f.size))
            : Revise(old, seed++ * 104729);
        Put(out / "expected" / rel, now);
        Stamp(out / "expected" / rel, 2003, 11, 28, 16, 45, 20);
        expected << rel << " " << now.size() << " " << *DosToUnix(stamp) << "\n";
    }

    Put(out / "Update.txt",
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
    expected.close();

    // The medium, built by the publisher's tool from the discs and the new version.
    const std::string command = Quoted(MENDLET_PACK_PROGRAM) + " build " + Quoted(out / "medium") + " --new " +
                                Quoted(out / "expected") + " --from FIRST --language English --to 1.02 --notice " +
                                Quoted(out / "Update.txt") + " --base 1.0 " + Quoted(out / "disc1") + " " +
                                Quoted(out / "disc2") + (firstForm ? " --pad-format 1" : "");
    if (std::system(command.c_str()) != 0) {
        std::cerr << "make_demo: mendlet-pack failed\n";
        return 1;
    }
    std::cout << "demo written to " << out << "\n";
    return 0;
}
