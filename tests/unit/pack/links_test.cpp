// A stale OUT.partial removed entry by entry through the handles of its folders: a link planted
// in it, or swapped in between an entry's check and its removal, is refused or removed itself,
// and what it points to is never touched.

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <string>

#include "pack/links.h"

namespace mendlet::pack {
namespace {

namespace fs = std::filesystem;

// Every entry below folder with its content, "<folder>" or "<link>"; links are not followed.
std::map<std::string, std::string> Snapshot(const fs::path& folder) {
    std::map<std::string, std::string> entries;
    for (const auto& entry : fs::recursive_directory_iterator(folder)) {
        const std::string name = fs::relative(entry.path(), folder).string();
        if (entry.is_symlink()) entries[name] = "<link>";
        else if (entry.is_directory()) entries[name] = "<folder>";
        else {
            std::ifstream in(entry.path(), std::ios::binary);
            entries[name] = {std::istreambuf_iterator<char>(in), {}};
        }
    }
    return entries;
}

// Partial is a stale medium of ours; Outside, someone else's, holds the same names, so that a
// removal that went through a link into it would take something of theirs.
class StalePartial : public ::testing::Test {
protected:
    fs::path root, partial, outside;
    std::map<std::string, std::string> theirs;

    void SetUp() override {
        root = fs::temp_directory_path() /
               ("mendlet_links_" + std::to_string(std::chrono::steady_clock::now().time_since_epoch().count()));
        partial = root / "Partial";
        outside = root / "Outside";
        for (const fs::path& top : {partial, outside}) {
            fs::create_directories(top / "data/CD_1.0");
            const std::string whose = top == partial ? "ours" : "theirs";
            std::ofstream(top / "data/CD_1.0/a.pad") << whose;
            std::ofstream(top / "data/b.pad") << whose;
            std::ofstream(top / "top.txt") << whose;
        }
        std::ofstream(partial / "partial") << "";
        theirs = Snapshot(outside);
    }
    void TearDown() override {
        std::error_code ec;
        fs::remove_all(root, ec);
    }
    // A new world for the next case of a table.
    void Fresh() {
        TearDown();
        SetUp();
    }

    // Moves what is at path aside, out of the walk's reach, and puts a link to target there.
    void SwapForLink(const fs::path& path, const fs::path& target) {
        fs::rename(path, root / ("moved " + path.filename().string()));
        fs::create_symlink(target, path);
    }
};

TEST_F(StalePartial, AnOrdinaryFolderGoesWhole) {
    fs::create_directories(partial / "data/CD_1.01/empty");
    std::ofstream(partial / "data/.hidden") << "ours";
    fs::path link;
    std::string error;
    ASSERT_TRUE(FindLink(partial, link, error)) << error;
    EXPECT_TRUE(link.empty()) << link;
    EXPECT_EQ(RemoveWithoutLinks(partial, error), Outcome::Ok) << error;
    EXPECT_FALSE(fs::exists(fs::symlink_status(partial)));
    EXPECT_EQ(Snapshot(outside), theirs);
}

// Links that are there from the start: found, refused, never entered.
TEST_F(StalePartial, ALinkPlantedInsideIsRefusedAndWhatItPointsToSurvives) {
    const struct {
        const char* name;
        fs::path link;  // below Partial
        fs::path target;
    } cases[] = {
        {"a link to a folder, two levels down", "data/CD_1.0/linked", "Outside"},
        {"a link to a folder, named as a folder of ours", "data/CD_1.01", "Outside/data"},
        {"a link to a file", "data/linked.pad", "Outside/top.txt"},
        {"a link to nothing", "dangling", "Outside/nothing here"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Fresh();
        const fs::path at = partial / c.link;
        fs::create_symlink(root / c.target, at);

        fs::path link;
        std::string error;
        ASSERT_TRUE(FindLink(partial, link, error)) << error;
        EXPECT_EQ(link, at);
        EXPECT_EQ(RemoveWithoutLinks(partial, error), Outcome::Refused);
        EXPECT_EQ(error, at.string() + " is a symbolic link or junction");
        EXPECT_TRUE(fs::is_symlink(at)) << "the link itself is left for its owner to see";
        EXPECT_EQ(Snapshot(outside), theirs);
    }
}

// The walk is told each entry once it was judged no link; there the entry is swapped for a link
// to Outside, as another user who can write in the folder could.
TEST_F(StalePartial, AnEntrySwappedForALinkAfterItsCheckIsNeverFollowed) {
    const struct {
        const char* name;
        const char* checked;  // below Partial, "" for Partial itself: where the swap happens
        const char* swapped;  // below Partial: what is swapped for a link to the same name in Outside
        Outcome outcome;      // Refused at the link, or Ok with the link removed itself
    } cases[] = {
        {"a folder, before it is entered", "data", "data", Outcome::Refused},
        {"a folder, while what it holds is removed", "data/b.pad", "data", Outcome::Refused},
        {"a file, before it is removed", "top.txt", "top.txt", Outcome::Ok},
        {"the folder itself, once it is open", "", "", Outcome::Refused},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Fresh();
        auto below = [](const fs::path& top, const char* name) { return *name ? top / name : top; };
        const fs::path swapped = below(partial, c.swapped);
        bool told = false;
        const OnChecked swap = [&](const fs::path& entry) {
            if (entry != below(partial, c.checked)) return;
            told = true;
            SwapForLink(swapped, below(outside, c.swapped));
        };
        std::string error;
        EXPECT_EQ(RemoveWithoutLinks(partial, error, swap), c.outcome) << error;
        EXPECT_TRUE(told) << "the walk never said it had checked " << c.checked;
        if (c.outcome == Outcome::Refused) {
            EXPECT_EQ(error, swapped.string() + " is a symbolic link or junction");
            EXPECT_TRUE(fs::is_symlink(swapped));
        } else {
            EXPECT_FALSE(fs::exists(fs::symlink_status(partial))) << "Partial is gone, and the link in it";
        }
        EXPECT_EQ(Snapshot(outside), theirs);
    }
}

TEST_F(StalePartial, WhatIsNoFolderIsRefusedOrFailsAsTheFolderItself) {
    fs::create_directory_symlink(outside, root / "Linked");
    const struct {
        const char* name;
        fs::path folder;  // below root
        Outcome outcome;
        std::string error;  // what the message begins with
    } cases[] = {
        {"a link to a folder", "Linked", Outcome::Refused, (root / "Linked").string() + " is a symbolic link"},
        {"nothing", "Absent", Outcome::Failed, "cannot list " + (root / "Absent").string() + ": "},
        {"a file", "Outside/top.txt", Outcome::Failed, "cannot list " + (root / "Outside/top.txt").string() + ": "},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::string error;
        EXPECT_EQ(RemoveWithoutLinks(root / c.folder, error), c.outcome);
        EXPECT_EQ(error.rfind(c.error, 0), 0u) << error;
        fs::path link;
        EXPECT_EQ(FindLink(root / c.folder, link, error), c.outcome == Outcome::Refused) << error;
        EXPECT_EQ(link.empty(), c.outcome != Outcome::Refused) << link;
    }
    EXPECT_EQ(Snapshot(outside), theirs);
}

}  // namespace
}  // namespace mendlet::pack
