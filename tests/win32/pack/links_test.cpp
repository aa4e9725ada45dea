// mendlet-pack's links under Windows, judged by their own attributes: MinGW's
// std::filesystem::symlink_status follows links and junctions, and takes a link to a folder for
// that folder.

#include <windows.h>

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "mount_point_win.h"
#include "pack/links.h"
#include "pack/refusals.h"
#include "pack/whole_files.h"
#include "platform/unique_handle_win.h"

namespace mendlet::pack {
namespace {

namespace fs = std::filesystem;

std::string Content(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), {}};
}

// The inputs of a build with the new game in folder and nothing else to walk.
BuildOptions NewGameIn(const fs::path& folder) {
    BuildOptions options;
    options.Inputs = PackInputs{folder, {{"1.0", folder / "no disc 1", folder / "no disc 2"}}};
    options.Manifest = UpdateManifest{"FIRST", "English", "1.02"};
    return options;
}

class PackLinks : public ::testing::Test {
protected:
    fs::path root;

    void SetUp() override {
        root = fs::temp_directory_path() /
               ("mendlet_links_" + std::to_string(std::chrono::steady_clock::now().time_since_epoch().count()));
        fs::create_directories(root / "Outside");
        std::ofstream(root / "Outside/precious") << "theirs";
    }
    void TearDown() override {
        // The links first, by themselves: removing the rest must not reach through them.
        RemoveDirectoryW((root / "Partial/data/linked").c_str());
        RemoveDirectoryW((root / "Partial/data/CD_1.0/junction").c_str());
        DeleteFileW((root / "Partial/linked.txt").c_str());
        std::error_code ec;
        fs::remove_all(root, ec);
    }
};

TEST_F(PackLinks, FilesAndFoldersAreNoLinksAndGoWhole) {
    fs::create_directories(root / "Partial/data/CD_1.0");
    std::ofstream(root / "Partial/data/CD_1.0/a.pad") << "ours";
    std::ofstream(root / "Partial/data.bin") << "ours";
    std::error_code ec;
    EXPECT_FALSE(IsLink(root / "Partial", ec));
    EXPECT_FALSE(ec);
    EXPECT_FALSE(IsLink(root / "Partial/data.bin", ec));
    EXPECT_FALSE(ec);
    EXPECT_FALSE(IsLink(root / "nothing here", ec));
    EXPECT_TRUE(ec) << "a path with nothing there is no link, and says so";

    fs::path link;
    std::string error;
    EXPECT_TRUE(FindLink(root / "Partial", link, error)) << error;
    EXPECT_TRUE(link.empty()) << link.string();
    EXPECT_EQ(RemoveWithoutLinks(root / "Partial", error), Outcome::Ok) << error;
    EXPECT_FALSE(fs::exists(root / "Partial"));
    EXPECT_EQ(Content(root / "Outside/precious"), "theirs");
}

// Where the system lets this user make symbolic links (Windows in developer mode, or as an
// administrator); Wine 8 reports success and makes nothing.
TEST_F(PackLinks, LinksTheSystemMakesAreFoundAndNeverEntered) {
    fs::create_directories(root / "Partial/data");
    std::ofstream(root / "Partial/data/a.pad") << "ours";
    const DWORD unprivileged = 0x2;  // SYMBOLIC_LINK_FLAG_ALLOW_UNPRIVILEGED_CREATE
    if (!CreateSymbolicLinkW((root / "Partial/data/linked").c_str(), (root / "Outside").c_str(),
                             SYMBOLIC_LINK_FLAG_DIRECTORY | unprivileged) ||
        GetFileAttributesW((root / "Partial/data/linked").c_str()) == INVALID_FILE_ATTRIBUTES)
        GTEST_SKIP() << "this system makes no symbolic links";
    ASSERT_TRUE(CreateSymbolicLinkW((root / "Partial/linked.txt").c_str(), (root / "Outside/precious").c_str(),
                                    unprivileged));

    std::error_code ec;
    EXPECT_TRUE(IsLink(root / "Partial/data/linked", ec));
    EXPECT_TRUE(IsLink(root / "Partial/linked.txt", ec));
    fs::path link;
    std::string error;
    ASSERT_TRUE(FindLink(root / "Partial", link, error)) << error;
    EXPECT_FALSE(link.empty());
    EXPECT_EQ(RemoveWithoutLinks(root / "Partial/data", error), Outcome::Refused);
    EXPECT_NE(error.find("is a symbolic link or junction"), std::string::npos) << error;
    EXPECT_EQ(Content(root / "Outside/precious"), "theirs");

    EXPECT_EQ(RefuseHarmfulInputs(NewGameIn(root / "Partial"), error), Outcome::Refused);
    EXPECT_NE(error.find("is a symbolic link or junction: mendlet-pack does not follow links"), std::string::npos)
        << error;
}

// Read-only refuses deletion on Windows: the walk clears it through the handle it removes by.
TEST_F(PackLinks, ReadOnlyFilesAndFoldersGo) {
    fs::create_directories(root / "Partial/data/CD_1.0");
    std::ofstream(root / "Partial/data/CD_1.0/a.pad") << "ours";
    std::ofstream(root / "Partial/data/b.pad") << "ours";
    for (const char* name : {"Partial/data/CD_1.0/a.pad", "Partial/data/b.pad", "Partial/data/CD_1.0"})
        ASSERT_TRUE(SetFileAttributesW((root / name).c_str(), FILE_ATTRIBUTE_READONLY)) << name;
    std::string error;
    EXPECT_EQ(RemoveWithoutLinks(root / "Partial", error), Outcome::Ok) << error;
    EXPECT_FALSE(fs::exists(root / "Partial"));
    EXPECT_EQ(Content(root / "Outside/precious"), "theirs");
}

// Each entry, and each folder above it, is held without delete sharing from its check to its
// removal: another program cannot rename it away and put a link in its place meanwhile.
TEST_F(PackLinks, WhatTheWalkHoldsCannotBeSwappedAway) {
    fs::create_directories(root / "Partial/data/CD_1.0");
    std::ofstream(root / "Partial/data/CD_1.0/a.pad") << "ours";
    const fs::path held[] = {root / "Partial/data/CD_1.0/a.pad", root / "Partial/data/CD_1.0", root / "Partial/data",
                             root / "Partial"};
    std::vector<std::string> moved;
    const OnChecked swap = [&](const fs::path& entry) {
        if (entry != held[0]) return;
        for (const fs::path& path : held) {
            const fs::path aside = root / ("moved " + path.filename().string());
            if (MoveFileExW(path.c_str(), aside.c_str(), 0)) moved.push_back(path.string());
        }
    };
    std::string error;
    EXPECT_EQ(RemoveWithoutLinks(root / "Partial", error, swap), Outcome::Ok) << error;
    EXPECT_TRUE(moved.empty()) << moved.front() << " was renamed while the walk held it";
    EXPECT_FALSE(fs::exists(root / "Partial"));
    EXPECT_EQ(Content(root / "Outside/precious"), "theirs");
}

// A junction is judged on the handle of the entry itself, opened without following it.
TEST_F(PackLinks, AJunctionIsRefusedAndItsTargetSurvives) {
    fs::create_directories(root / "Partial/data/CD_1.0");
    std::ofstream(root / "Partial/data/CD_1.0/a.pad") << "ours";
    const fs::path junction = root / "Partial" / "data" / "CD_1.0" / "junction";  // as the walk names it
    if (!test::MakeJunction(junction.wstring(), (root / "Outside").wstring()))
        GTEST_SKIP() << "this system sets no reparse points (Wine: FSCTL_SET_REPARSE_POINT fails with "
                     << GetLastError() << ")";
    fs::path link;
    std::string error;
    ASSERT_TRUE(FindLink(root / "Partial", link, error)) << error;
    EXPECT_EQ(link, junction);
    EXPECT_EQ(RemoveWithoutLinks(root / "Partial", error), Outcome::Refused);
    EXPECT_EQ(error, Shown(junction) + " is a symbolic link or junction");
    EXPECT_EQ(Content(root / "Outside/precious"), "theirs");
}

// Links of the host under Wine: MENDLET_HOST_LINKS (Windows form) holds Outside\precious, and
// Game with Bin a link to Outside and "link" a link to Outside\precious, made by the test
// command and shared with other tests: only read here. Wine shows the link to a folder as a
// reparse point, and the link to a file as that file.
TEST(PackHostLinks, ALinkToAFolderIsFoundByItsOwnAttributes) {
    const char* env = std::getenv("MENDLET_HOST_LINKS");
    if (env == nullptr || *env == '\0') GTEST_SKIP() << "MENDLET_HOST_LINKS not set";
    const fs::path host = env;
    std::error_code ec;
    EXPECT_TRUE(IsLink(host / "Game/Bin", ec)) << ec.message();
    EXPECT_FALSE(IsLink(host / "Game", ec));
    EXPECT_FALSE(IsLink(host / "Outside", ec));

    fs::path link;
    std::string error;
    ASSERT_TRUE(FindLink(host / "Game", link, error)) << error;
    EXPECT_TRUE(link.filename() == "Bin" || link.filename() == "link") << link.string();

    EXPECT_EQ(RefuseHarmfulInputs(NewGameIn(host / "Game"), error), Outcome::Refused);
    EXPECT_NE(error.find("is a symbolic link or junction"), std::string::npos) << error;
    EXPECT_EQ(Content(host / "Outside/precious"), "theirs\n");
}

}  // namespace
}  // namespace mendlet::pack
