#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "platform/system_services_win.h"
#include "platform/unique_handle_win.h"

namespace mendlet {
namespace {

// Removes a folder and everything in it, whatever the attributes.
void RemoveTree(const std::string& folder) {
    WIN32_FIND_DATAA found;
    if (const UniqueFind find(FindFirstFileA((folder + "\\*").c_str(), &found)); find) {
        do {
            std::string name = found.cFileName;
            if (name == "." || name == "..") continue;
            std::string path = folder + "\\" + name;
            SetFileAttributesA(path.c_str(), FILE_ATTRIBUTE_NORMAL);
            if (found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) RemoveTree(path);
            else DeleteFileA(path.c_str());
        } while (FindNextFileA(find.get(), &found));
    }
    RemoveDirectoryA(folder.c_str());
}

class Win32Files : public ::testing::Test {
protected:
    void SetUp() override {
        char temp[MAX_PATH];
        ASSERT_NE(GetTempPathA(MAX_PATH, temp), 0u);
        dir_ = std::string(temp) + "mendlet-test-" + std::to_string(GetCurrentProcessId());
        RemoveTree(dir_);
        ASSERT_TRUE(os_.MakeDirectory(dir_));
    }
    void TearDown() override { RemoveTree(dir_); }

    std::string Path(const std::string& name) const { return dir_ + "\\" + name; }

    void Put(const std::string& name, const std::string& bytes) {
        auto file = os_.CreateAlways(Path(name));
        ASSERT_NE(file, nullptr) << name;
        uint32_t put = 0;
        ASSERT_TRUE(file->Write(bytes.data(), static_cast<uint32_t>(bytes.size()), put));
        ASSERT_EQ(put, bytes.size());
    }

    std::string Get(const std::string& name) {
        auto file = os_.OpenRead(Path(name), ShareMode::Read);
        if (!file) return "<absent>";
        std::string bytes(4096, '\0');
        uint32_t got = 0;
        EXPECT_TRUE(file->Read(bytes.data(), static_cast<uint32_t>(bytes.size()), got));
        bytes.resize(got);
        return bytes;
    }

    Win32SystemServices os_;
    std::string dir_;
};

TEST_F(Win32Files, WriteSeekAndReadBack) {
    auto file = os_.CreateAlways(Path("TQ05.MRF"));
    ASSERT_NE(file, nullptr);
    uint32_t put = 0;
    ASSERT_TRUE(file->Write("Quorridge", 9, put));
    EXPECT_EQ(put, 9u);
    EXPECT_EQ(file->SeekFromStart(4), 4);
    char buffer[16] = {};
    uint32_t got = 0;
    ASSERT_TRUE(file->Read(buffer, sizeof buffer, got));
    EXPECT_EQ(std::string(buffer, got), "ridge");
    ASSERT_TRUE(file->Read(buffer, sizeof buffer, got));
    EXPECT_EQ(got, 0u);  // end of file
    EXPECT_EQ(file->SeekToEnd(), 9);
    // Positions past 4 GiB must not be cut to 32 bits.
    EXPECT_EQ(file->SeekFromStart(int64_t{5} << 30), int64_t{5} << 30);
    EXPECT_EQ(file->SeekFromStart(-1), -1);
    file.reset();

    // Creating again replaces the file by an empty one.
    file = os_.CreateAlways(Path("TQ05.MRF"));
    ASSERT_NE(file, nullptr);
    EXPECT_EQ(file->SeekToEnd(), 0);
}

TEST_F(Win32Files, ShareModesAreAsAsked) {
    Put("cd01.idx", "");
    auto shared = os_.OpenRead(Path("cd01.idx"), ShareMode::Read);
    ASSERT_NE(shared, nullptr);
    EXPECT_NE(os_.OpenRead(Path("cd01.idx"), ShareMode::Read), nullptr);
    EXPECT_EQ(os_.OpenRead(Path("cd01.idx"), ShareMode::None), nullptr);
    shared.reset();

    auto exclusive = os_.OpenRead(Path("cd01.idx"), ShareMode::None);
    ASSERT_NE(exclusive, nullptr);
    EXPECT_EQ(os_.OpenRead(Path("cd01.idx"), ShareMode::Read), nullptr);
    EXPECT_EQ(os_.CreateAlways(Path("cd01.idx")), nullptr);
    exclusive.reset();

    EXPECT_EQ(os_.OpenRead(Path("missing.idx"), ShareMode::Read), nullptr);
}

TEST_F(Win32Files, StampsTheDosTimeExactly) {
    TIME_ZONE_INFORMATION zone;
    GetTimeZoneInformation(&zone);
    ASSERT_EQ(zone.Bias, 0) << "run with TZ=UTC";

    // 2003-07-19 14:37:58, a summer date: date in the high 16 bits, time in the low 16 bits.
    const uint32_t date = ((2003 - 1980) << 9) | (7 << 5) | 19;
    const uint32_t time = (14 << 11) | (37 << 5) | (58 / 2);
    auto file = os_.CreateAlways(Path("tamsel.exe"));
    ASSERT_NE(file, nullptr);
    ASSERT_TRUE(file->SetLastWriteDosTime(date << 16 | time));
    file.reset();

    WIN32_FILE_ATTRIBUTE_DATA data;
    ASSERT_TRUE(GetFileAttributesExA(Path("tamsel.exe").c_str(), GetFileExInfoStandard, &data));
    SYSTEMTIME written;
    ASSERT_TRUE(FileTimeToSystemTime(&data.ftLastWriteTime, &written));
    EXPECT_EQ(written.wYear, 2003);
    EXPECT_EQ(written.wMonth, 7);
    EXPECT_EQ(written.wDay, 19);
    EXPECT_EQ(written.wHour, 14);
    EXPECT_EQ(written.wMinute, 37);
    EXPECT_EQ(written.wSecond, 58);
    EXPECT_EQ(written.wMilliseconds, 0);
}

TEST_F(Win32Files, ReadOnlyFileIsFreedBySettingNoAttributes) {
    Put("binkw32.dll", "old");
    ASSERT_TRUE(os_.SetAttributes(Path("binkw32.dll"), kAttrReadOnly | kAttrHidden));
    EXPECT_EQ(os_.AttributesOf(Path("binkw32.dll")) & (kAttrReadOnly | kAttrHidden), kAttrReadOnly | kAttrHidden);
    EXPECT_FALSE(os_.RemoveFile(Path("binkw32.dll")));

    ASSERT_TRUE(os_.SetAttributes(Path("binkw32.dll"), 0));
    uint32_t attributes = os_.AttributesOf(Path("binkw32.dll"));
    ASSERT_NE(attributes, kInvalidAttributes);
    EXPECT_EQ(attributes & (kAttrReadOnly | kAttrHidden | kAttrSystem | kAttrDirectory), 0u);
    EXPECT_TRUE(os_.RemoveFile(Path("binkw32.dll")));
    EXPECT_EQ(os_.AttributesOf(Path("binkw32.dll")), kInvalidAttributes);
    EXPECT_FALSE(os_.RemoveFile(Path("binkw32.dll")));
    EXPECT_FALSE(os_.SetAttributes(Path("binkw32.dll"), 0));
}

TEST_F(Win32Files, FoldersAndExistence) {
    ASSERT_TRUE(os_.MakeDirectory(Path("Resources")));
    EXPECT_FALSE(os_.MakeDirectory(Path("Resources")));
    EXPECT_FALSE(os_.MakeDirectory(Path("Missing\\Resources")));  // one level only
    EXPECT_NE(os_.AttributesOf(Path("Resources")) & kAttrDirectory, 0u);
    Put("Resources\\tq60.loc", "x");

    EXPECT_TRUE(os_.FileExists(Path("Resources\\tq60.loc")));
    EXPECT_TRUE(os_.FileExists(Path("resources\\TQ60.LOC")));
    EXPECT_FALSE(os_.FileExists(Path("Resources")));
    EXPECT_FALSE(os_.FileExists(Path("Resources\\tq61.loc")));
}

TEST_F(Win32Files, ListingKeepsAttributesAndLeavesOutDotEntries) {
    ASSERT_TRUE(os_.MakeDirectory(Path("CD_1.0")));
    ASSERT_TRUE(os_.MakeDirectory(Path("CD_1.0\\sub")));
    Put("CD_1.0\\a.pad", "A");
    Put("CD_1.0\\read only.pad", "R");
    Put("CD_1.0\\hidden.pad", "H");
    Put("CD_1.0\\system.pad", "S");
    ASSERT_TRUE(os_.SetAttributes(Path("CD_1.0\\read only.pad"), kAttrReadOnly));
    ASSERT_TRUE(os_.SetAttributes(Path("CD_1.0\\hidden.pad"), kAttrHidden));
    ASSERT_TRUE(os_.SetAttributes(Path("CD_1.0\\system.pad"), kAttrSystem));

    std::vector<DirEntry> entries = {{"stale", 0}};
    ASSERT_TRUE(os_.ListDirectory(Path("CD_1.0\\*.*"), entries));
    std::sort(entries.begin(), entries.end(), [](const DirEntry& a, const DirEntry& b) { return a.name < b.name; });
    const struct { const char* name; uint32_t has; uint32_t hasNot; } expected[] = {
        {"a.pad", 0, kAttrDirectory | kAttrHidden | kAttrSystem | kAttrReadOnly},
        {"hidden.pad", kAttrHidden, kAttrDirectory | kAttrSystem},
        {"read only.pad", kAttrReadOnly, kAttrDirectory | kAttrHidden | kAttrSystem},
        {"sub", kAttrDirectory, kAttrHidden | kAttrSystem},
        {"system.pad", kAttrSystem, kAttrDirectory | kAttrHidden},
    };
    ASSERT_EQ(entries.size(), std::size(expected));
    for (size_t i = 0; i < entries.size(); ++i) {
        EXPECT_EQ(entries[i].name, expected[i].name);
        EXPECT_EQ(entries[i].attributes & expected[i].has, expected[i].has) << entries[i].name;
        EXPECT_EQ(entries[i].attributes & expected[i].hasNot, 0u) << entries[i].name;
    }

    ASSERT_TRUE(os_.ListDirectory(Path("CD_1.0\\s*"), entries));
    EXPECT_EQ(entries.size(), 2u);  // sub, system.pad

    ASSERT_TRUE(os_.MakeDirectory(Path("CD_1.01")));
    EXPECT_FALSE(os_.ListDirectory(Path("CD_1.01\\*.*"), entries));  // only "." and ".."
    EXPECT_TRUE(entries.empty());
    EXPECT_FALSE(os_.ListDirectory(Path("CD_2.0\\*.*"), entries));
    EXPECT_TRUE(entries.empty());
}

// The new file takes the game file's place through its own handle, relative to the held
// folder; one that never does goes when it is closed.
TEST_F(Win32Files, NewFileTakesThePlaceOfAGameFile) {
    ASSERT_TRUE(os_.MakeDirectory(Path("Game")));
    Put("Game\\tq05.mrf", "old copy");
    std::string refused;
    auto hold = os_.HoldFolders({{}, {Path("Game")}}, refused);
    ASSERT_NE(hold, nullptr);
    const auto make = [&](const char* name, const std::string& bytes) {
        auto file = os_.CreateHeldFile(Path(name));
        uint32_t put = 0;
        EXPECT_TRUE(file && file->Write(bytes.data(), static_cast<uint32_t>(bytes.size()), put)) << GetLastError();
        return file;
    };
    auto five = make("Game\\tq05.new", "new copy");
    ASSERT_TRUE(five && five->TakePlaceOf(Path("Game\\tq05.mrf"))) << GetLastError();
    five.reset();
    EXPECT_EQ(Get("Game\\tq05.mrf"), "new copy");
    EXPECT_FALSE(os_.FileExists(Path("Game\\tq05.new")));

    auto six = make("Game\\tq06.new", "six");
    ASSERT_TRUE(six && six->TakePlaceOf(Path("Game\\tq06.mrf"))) << GetLastError();  // no file there yet
    six.reset();
    EXPECT_EQ(Get("Game\\tq06.mrf"), "six");

    make("Game\\tq07.new", "seven").reset();
    EXPECT_FALSE(os_.FileExists(Path("Game\\tq07.new")));
}

// Windows refuses to rename or move a folder held open without delete sharing; the hold's
// whole path is held, so that its parent cannot be renamed either.
TEST_F(Win32Files, HeldFoldersCannotBeRenamedUntilReleased) {
    ASSERT_TRUE(os_.MakeDirectory(Path("Game")));
    ASSERT_TRUE(os_.MakeDirectory(Path("Game\\Bin")));
    std::string refused;
    auto hold = os_.HoldFolders({{}, {Path("Game"), Path("Game\\Bin")}}, refused);
    ASSERT_NE(hold, nullptr) << refused << " error " << GetLastError();
    for (const char* name : {"Game\\Bin", "Game"}) {
        const std::string moved = Path(name) + ".moved";
        EXPECT_FALSE(MoveFileExA(Path(name).c_str(), moved.c_str(), 0)) << name;
        EXPECT_TRUE(GetLastError() == ERROR_SHARING_VIOLATION || GetLastError() == ERROR_ACCESS_DENIED)
            << name << ": error " << GetLastError();
        EXPECT_FALSE(RemoveDirectoryA(Path(name).c_str())) << name;
    }
    hold.reset();
    EXPECT_TRUE(MoveFileExA(Path("Game").c_str(), Path("Game.moved").c_str(), 0)) << GetLastError();
}

// What the system does to a rename of the parent of a folder held open, with nothing else
// held: Windows refuses it (NTFS keeps a folder with anything open below it in place); Wine
// renames it. Shown, not required: the program holds every folder of the path.
TEST_F(Win32Files, RenameOfTheParentOfAHeldFolder) {
    ASSERT_TRUE(os_.MakeDirectory(Path("Game")));
    ASSERT_TRUE(os_.MakeDirectory(Path("Game\\Bin")));
    std::string refused;
    auto hold = os_.HoldFolders({{}, {Path("Game\\Bin")}}, refused);
    ASSERT_NE(hold, nullptr);
    const bool renamed = MoveFileExA(Path("Game").c_str(), Path("Game.moved").c_str(), 0) != FALSE;
    std::printf("rename of the parent of a held folder: %s (error %lu)\n", renamed ? "done" : "refused",
                renamed ? 0ul : GetLastError());
}

// Files are created, cleared and removed only in a held folder, through their own handle.
TEST_F(Win32Files, HeldFilesStayInTheHeldFolders) {
    ASSERT_TRUE(os_.MakeDirectory(Path("Game")));
    ASSERT_TRUE(os_.MakeDirectory(Path("Outside")));
    Put("Outside\\precious", "theirs");
    ASSERT_TRUE(os_.SetAttributes(Path("Outside\\precious"), FILE_ATTRIBUTE_READONLY));

    // Nothing held yet: nothing is made.
    EXPECT_EQ(os_.CreateHeldFile(Path("Game\\early")), nullptr);
    EXPECT_EQ(GetLastError(), kErrorLinkRefused);
    EXPECT_EQ(os_.AttributesOf(Path("Game\\early")), kInvalidAttributes);

    std::string refused;
    auto hold = os_.HoldFolders({{}, {Path("Game")}}, refused);
    ASSERT_NE(hold, nullptr);
    {
        auto made = os_.CreateHeldFile(Path("Game\\made"));
        ASSERT_NE(made, nullptr) << GetLastError();
        EXPECT_EQ(os_.CreateHeldFile(Path("Game\\made")), nullptr);  // never one that is there
        EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_FILE_EXISTS));
    }
    EXPECT_EQ(os_.CreateHeldFile(Path("Outside\\new")), nullptr);
    EXPECT_EQ(GetLastError(), kErrorLinkRefused);
    EXPECT_EQ(os_.AttributesOf(Path("Outside\\new")), kInvalidAttributes);

    // A read-only leftover is cleared and removed through its handle.
    Put("Game\\leftover", "half");
    ASSERT_TRUE(os_.SetAttributes(Path("Game\\leftover"), FILE_ATTRIBUTE_READONLY | FILE_ATTRIBUTE_HIDDEN));
    EXPECT_TRUE(os_.ClearHeldFileAttributes(Path("Game\\leftover"))) << GetLastError();
    EXPECT_EQ(os_.AttributesOf(Path("Game\\leftover")) & (FILE_ATTRIBUTE_READONLY | FILE_ATTRIBUTE_HIDDEN), 0u);
    ASSERT_TRUE(os_.SetAttributes(Path("Game\\leftover"), FILE_ATTRIBUTE_READONLY));
    EXPECT_TRUE(os_.RemoveHeldFile(Path("Game\\leftover"))) << GetLastError();
    EXPECT_EQ(os_.AttributesOf(Path("Game\\leftover")), kInvalidAttributes);
    // Outside the held folders nothing is touched.
    EXPECT_FALSE(os_.RemoveHeldFile(Path("Outside\\precious")));
    EXPECT_EQ(GetLastError(), kErrorLinkRefused);

    // A hard link to another file: its attributes are that file's.
    ASSERT_TRUE(CreateHardLinkA(Path("Game\\hard").c_str(), Path("Outside\\precious").c_str(), nullptr));
    EXPECT_FALSE(os_.ClearHeldFileAttributes(Path("Game\\hard")));
    EXPECT_EQ(GetLastError(), kErrorLinkRefused);
    EXPECT_FALSE(os_.RemoveHeldFile(Path("Game\\hard")));  // read-only: it would need clearing
    EXPECT_EQ(os_.AttributesOf(Path("Outside\\precious")) & FILE_ATTRIBUTE_READONLY,
              static_cast<uint32_t>(FILE_ATTRIBUTE_READONLY));
    EXPECT_EQ(Get("Outside\\precious"), "theirs");
}

// Symbolic links to a file and to a folder, where the system lets this user make them.
TEST_F(Win32Files, LinksAreRefusedWithoutBeingFollowed) {
    ASSERT_TRUE(os_.MakeDirectory(Path("Game")));
    ASSERT_TRUE(os_.MakeDirectory(Path("Outside")));
    Put("Outside\\precious", "theirs");
    ASSERT_TRUE(os_.SetAttributes(Path("Outside\\precious"), FILE_ATTRIBUTE_READONLY));
    const DWORD unprivileged = 0x2;  // SYMBOLIC_LINK_FLAG_ALLOW_UNPRIVILEGED_CREATE
    // Wine 8 reports success and makes nothing.
    if (!CreateSymbolicLinkA(Path("Game\\link").c_str(), Path("Outside\\precious").c_str(), unprivileged) ||
        os_.AttributesOf(Path("Game\\link")) == kInvalidAttributes)
        GTEST_SKIP() << "no symbolic links here";
    ASSERT_TRUE(CreateSymbolicLinkA(Path("Game\\Bin").c_str(), Path("Outside").c_str(),
                                    SYMBOLIC_LINK_FLAG_DIRECTORY | unprivileged));

    std::string refused;
    EXPECT_EQ(os_.HoldFolders({{}, {Path("Game"), Path("Game\\Bin")}}, refused), nullptr);
    EXPECT_EQ(GetLastError(), kErrorLinkRefused);
    EXPECT_EQ(refused, Path("Game\\Bin"));

    auto hold = os_.HoldFolders({{}, {Path("Game")}}, refused);
    ASSERT_NE(hold, nullptr);
    EXPECT_FALSE(os_.ClearHeldFileAttributes(Path("Game\\link")));
    EXPECT_EQ(GetLastError(), kErrorLinkRefused);
    EXPECT_FALSE(os_.RemoveHeldFile(Path("Game\\link")));
    EXPECT_EQ(GetLastError(), kErrorLinkRefused);
    EXPECT_EQ(os_.CreateHeldFile(Path("Game\\Bin\\new")), nullptr);  // through the folder link
    EXPECT_EQ(os_.AttributesOf(Path("Outside\\new")), kInvalidAttributes);
    EXPECT_EQ(os_.AttributesOf(Path("Outside\\precious")) & FILE_ATTRIBUTE_READONLY,
              static_cast<uint32_t>(FILE_ATTRIBUTE_READONLY));
    EXPECT_EQ(Get("Outside\\precious"), "theirs");
}

// Links of the host under Wine, which Wine follows without calling them links: a folder given by
// MENDLET_HOST_LINKS (Windows form) holding Outside\precious, and Game with Bin a link to
// Outside and "link" a link to Outside\precious, made by the test command.
TEST_F(Win32Files, HostLinksAreRefused) {
    const char* env = std::getenv("MENDLET_HOST_LINKS");
    if (env == nullptr || *env == '\0') GTEST_SKIP() << "MENDLET_HOST_LINKS not set";
    const std::string root = env;
    const std::string game = root + "\\Game";
    const std::string precious = root + "\\Outside\\precious";
    std::string refused;
    EXPECT_EQ(os_.HoldFolders({{root}, {game, game + "\\Bin"}}, refused), nullptr);
    EXPECT_EQ(GetLastError(), kErrorLinkRefused);
    EXPECT_EQ(refused, game + "\\Bin");

    auto hold = os_.HoldFolders({{root}, {game}}, refused);
    ASSERT_NE(hold, nullptr) << refused << " error " << GetLastError();
    EXPECT_EQ(os_.CreateHeldFile(game + "\\Bin\\new"), nullptr);
    EXPECT_EQ(GetLastError(), kErrorLinkRefused);
    EXPECT_EQ(os_.AttributesOf(root + "\\Outside\\new"), kInvalidAttributes);
    EXPECT_FALSE(os_.ClearHeldFileAttributes(game + "\\link"));
    EXPECT_EQ(GetLastError(), kErrorLinkRefused);
    EXPECT_FALSE(os_.RemoveHeldFile(game + "\\link"));
    EXPECT_EQ(GetLastError(), kErrorLinkRefused);
    EXPECT_EQ(os_.AttributesOf(precious) & FILE_ATTRIBUTE_READONLY, static_cast<uint32_t>(FILE_ATTRIBUTE_READONLY));
}

// A small volume given by MENDLET_SMALL_DISK (a folder on it, in Windows form): the write that
// fills it must report the bytes that went in, not the bytes asked for.
TEST_F(Win32Files, WriteOnAFullDiskShowsTheShortCount) {
    const char* folder = std::getenv("MENDLET_SMALL_DISK");
    if (folder == nullptr || *folder == '\0') GTEST_SKIP() << "MENDLET_SMALL_DISK not set";
    const std::string path = std::string(folder) + "\\fill.bin";
    auto file = os_.CreateAlways(path);
    ASSERT_NE(file, nullptr);
    std::vector<char> chunk(1000000, 'x');  // does not divide the volume's size
    const auto size = static_cast<uint32_t>(chunk.size());
    uint32_t put = size;
    bool ok = true;
    int64_t total = 0;
    for (int i = 0; i < 4096 && ok && put == size; ++i) {
        ok = file->Write(chunk.data(), size, put);
        if (ok) total += put;
    }
    EXPECT_TRUE(!ok || put < size) << "the disk never filled";
    EXPECT_EQ(file->SeekToEnd(), total);
    file.reset();
    EXPECT_TRUE(os_.RemoveFile(path));
}

}  // namespace
}  // namespace mendlet
