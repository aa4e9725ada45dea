#pragma once
// What the tests of pack/ share: random bytes, the engine's result from a PAD file, and a world
// on disk to build a medium in.

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <map>
#include <random>
#include <string>
#include <vector>

#include "apply/pad_apply.h"
#include "format/manifest.h"
#include "format/pad_format.h"
#include "pack/options.h"
#include "platform/memory_stream.h"

namespace mendlet::pack {

namespace fs = std::filesystem;

inline std::string Random(size_t size, uint32_t seed) {
    std::mt19937 r(seed);
    std::string s(size, '\0');
    for (char& c : s) c = static_cast<char>(r() & 0xFF);
    return s;
}

inline std::vector<uint8_t> Bytes(const std::string& s) { return {s.begin(), s.end()}; }

// What the engine produces from a PAD file and an old copy (none for kind A).
struct Applied {
    PadHeader header;
    PadOutcome outcome = PadOutcome::Done;
    std::string bytes;
};

inline Applied Apply(const std::string& pad, const std::string* old) {
    Applied a;
    MemoryStream padStream(Bytes(pad));
    ReadPadHeaderFields(padStream, a.header);
    padStream.SeekFromStart(0);
    MemoryStream target;
    if (old) {
        MemoryStream source(Bytes(*old));
        a.outcome = ApplyPadStream(padStream, &source, target, nullptr);
    } else {
        a.outcome = ApplyPadStream(padStream, nullptr, target, nullptr);
    }
    a.bytes.assign(target.Bytes().begin(), target.Bytes().end());
    return a;
}

// A world on disk: the new version, the discs of each base, and the medium built from them.
class Medium : public ::testing::Test {
protected:
    fs::path root;

    void SetUp() override {
        root = fs::temp_directory_path() /
               ("mendlet_pack_" + std::to_string(std::chrono::steady_clock::now().time_since_epoch().count()));
        fs::create_directories(root);
        Put("disc1/cd01.idx", "");
        Put("disc2/cd02.idx", "");
        Put("notice.txt", "Update notice\r\n");
        Put("mendlet.exe", "MZ");
    }
    void TearDown() override { fs::remove_all(root); }

    void Put(const std::string& rel, const std::string& bytes) {
        fs::create_directories((root / rel).parent_path());
        std::ofstream(root / rel, std::ios::binary) << bytes;
    }
    std::string Get(const fs::path& path) {
        std::ifstream in(path, std::ios::binary);
        return {std::istreambuf_iterator<char>(in), {}};
    }

    BuildOptions Options() {
        BuildOptions options;
        options.Out = root / "out";
        options.Inputs = PackInputs{root / "new", {{"1.0", root / "disc1", root / "disc2"}}};
        options.Manifest = UpdateManifest{"FIRST", "English", "1.02"};
        options.Notice = root / "notice.txt";
        options.Exe = root / "mendlet.exe";
        return options;
    }

    // The medium's PAD files by target name.
    std::map<std::string, std::string> Pads(const std::string& version = "1.0") {
        std::map<std::string, std::string> pads;
        for (const auto& entry : fs::directory_iterator(root / "out" / "data" / ("CD_" + version))) {
            const std::string bytes = Get(entry.path());
            MemoryStream stream(Bytes(bytes));
            PadHeader header;
            EXPECT_EQ(ReadPadHeaderFields(stream, header), PadRead::Ok);
            pads[header.Name] = bytes;
        }
        return pads;
    }

    bool NothingWritten() {
        for (const auto& entry : fs::directory_iterator(root))
            if (entry.path().filename().string().starts_with("out")) return false;
        return true;
    }
};

}  // namespace mendlet::pack
