// The hash list at sizes far beyond a real medium's: writing, reading, indexing and comparing
// must grow with the entries, not with their square. Prints the seconds and the time per entry
// for each size; per entry should stay about the same from row to row.
//
//   hash_list_bench [MOST]     (MOST: the largest count of PAD files; default 400000)
//
// Figures mean something only from a release build without sanitizers.

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "format/hash_list.h"
#include "pack/medium.h"

namespace {

using namespace mendlet;
using Clock = std::chrono::steady_clock;

double Since(Clock::time_point start) { return std::chrono::duration<double>(Clock::now() - start).count(); }

HashList MakeList(size_t pads) {
    const std::string h(64, 'e');
    HashList list;
    list.FromVersion = "ALL", list.UpdateLanguage = "English", list.ToVersion = "1.5";
    list.Controls = {{"data.bin", 0, h}, {"data\\Update.txt", 0, h}};
    for (size_t i = 0; i < pads; ++i) {
        const std::string path = "data\\CD_1.0\\file" + std::to_string(i) + ".pad";
        list.Pads.push_back({path, 0, h, 'P', static_cast<uint32_t>(i), 0x2F7C85AA, "file" + std::to_string(i) + ".dll"});
        list.Produced.push_back({path, i, h});
        list.Sources.push_back({path, i + 1, h});
    }
    return list;
}

}  // namespace

int main(int argc, char** argv) {
    const size_t most = argc > 1 ? std::strtoul(argv[1], nullptr, 10) : 400000;
#ifndef NDEBUG
    std::printf("note: a debug build; build with CMAKE_BUILD_TYPE=Release and no sanitizers for real figures\n");
#endif
    std::printf("%10s %10s %9s %9s %9s %9s %12s\n", "PAD files", "MB", "write s", "read s", "index s", "compare s",
                "us/PAD file");
    for (size_t pads = most / 64; pads <= most && pads > 0; pads *= 4) {
        const HashList list = MakeList(pads);
        auto start = Clock::now();
        const std::string text = FormatHashList(list);
        const double write = Since(start);
        start = Clock::now();
        HashList read;
        if (!ParseHashList(text, read)) {
            std::fprintf(stderr, "hash_list_bench: the list written does not read back\n");
            return 1;
        }
        const double parse = Since(start);
        start = Clock::now();
        const HashIndex index(read.Pads);
        size_t found = 0;
        for (const HashEntry& entry : list.Pads) found += index.Find(entry.Path) != nullptr;
        const double indexed = Since(start);
        start = Clock::now();
        const size_t differences = pack::HashListDifferences(list, read).size();
        const double compared = Since(start);
        if (found != pads || differences != 0) {
            std::fprintf(stderr, "hash_list_bench: %zu of %zu found, %zu differences\n", found, pads, differences);
            return 1;
        }
        const double total = write + parse + indexed + compared;
        std::printf("%10zu %10.1f %9.3f %9.3f %9.3f %9.3f %12.2f\n", pads, static_cast<double>(text.size()) / 1e6, write,
                    parse, indexed, compared, total / static_cast<double>(pads) * 1e6);
    }
    return 0;
}
