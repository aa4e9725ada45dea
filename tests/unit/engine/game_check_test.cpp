#include "engine/game_check.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "format/game_files.h"
#include "support/test_run.h"

namespace mendlet {
namespace {

constexpr const char* kGame = "C:\\Games\\TQ";

std::string Pattern(size_t size, char seed) {
    std::string bytes(size, '\0');
    for (size_t i = 0; i < size; ++i) bytes[i] = static_cast<char>(seed + i * 131 + i / 4099);
    return bytes;
}

std::string PieceHashOf(const std::string& bytes) {
    return PieceHash({reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size()});
}

// Files of every kind of size, intact or not, in an order that is not the order they are taken
// in (the largest first): each verdict belongs to its own file, and the bar counts every byte
// once, read or not.
TEST(CheckGameFiles, EachVerdictBelongsToItsFileAndTheBarCountsEveryByte) {
    struct Case {
        const char* name;
        size_t size;
        enum { Intact, ByteChanged, Shorter, Longer, Absent } state;
        ListedFile verdict;
    };
    const Case cases[] = {
        {"empty.txt", 0, Case::Intact, ListedFile::Holds},
        {"a.dll", 3 * kHashPieceSize + 5, Case::ByteChanged, ListedFile::Differs},
        {"b.dll", 1, Case::Intact, ListedFile::Holds},
        {"c.dll", kHashPieceSize, Case::Absent, ListedFile::Missing},
        {"d.dll", 9 * kHashPieceSize + 17, Case::Intact, ListedFile::Holds},
        {"e.dll", 700, Case::Shorter, ListedFile::Differs},
        {"f.dll", kHashPieceSize + 1, Case::Intact, ListedFile::Holds},
        {"g.dll", 5 * kHashPieceSize, Case::Longer, ListedFile::Differs},
        {"h.dll", 12, Case::ByteChanged, ListedFile::Differs},
    };
    test::TestRun<> t;
    t.state.InstallDir = kGame;
    std::vector<HashEntry> files;
    for (const Case& c : cases) {
        std::string bytes = Pattern(c.size, c.name[0]);
        files.push_back({c.name, c.size, PieceHashOf(bytes)});
        switch (c.state) {
            case Case::ByteChanged: bytes[bytes.size() - 1] ^= 1; break;
            case Case::Shorter: bytes.pop_back(); break;
            case Case::Longer: bytes += 'x'; break;
            default: break;
        }
        if (c.state != Case::Absent) t.os.PutFile(InstalledPath(kGame, c.name), bytes);
        t.state.TotalBytes += static_cast<uint32_t>(c.size);
    }

    const std::vector<ListedFile> found = CheckGameFiles(t.run, files);

    ASSERT_EQ(found.size(), files.size());
    for (size_t i = 0; i < files.size(); ++i) EXPECT_EQ(found[i], cases[i].verdict) << cases[i].name;
    EXPECT_EQ(t.state.DoneBytes, t.state.TotalBytes);
    // Only this thread names files on the screen, and only files of the list.
    for (const std::string& entry : t.screens.progress.log) {
        if (entry.rfind("file:", 0) != 0) continue;
        const std::string name = entry.substr(std::string("file:Checking ").size());
        EXPECT_TRUE(std::any_of(files.begin(), files.end(), [&](const HashEntry& f) { return f.Path == name; }))
            << entry;
    }
    EXPECT_EQ(t.os.Calls(test::Op::Create) + t.os.Calls(test::Op::Write), 0);
}

}  // namespace
}  // namespace mendlet
