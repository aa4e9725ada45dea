/*
 * Checks how CD-ROM drives are listed, how the drive holding a wanted disc is chosen and how the
 * user is asked for a missing one. FindDiscDrives comes first and fills the table in the state
 * from the system's drive list. SelectDiscDrive then probes the listed drives for marker files,
 * renews their masks and sets DiscRoot on a hit. WaitForDisc repeats that selection, with a prompt
 * after each miss, until the disc is found, the user cancels or the run ends. The system double
 * records opens and buffer sizes and can replay scripted drive lists.
 */
#include "media/disc_drives.h"

#include <gtest/gtest.h>

#include <cstring>
#include <deque>
#include <functional>

#include "support/fake_system.h"
#include "support/test_run.h"

namespace mendlet {
namespace {

// Records every open, with its share mode; the drive list can be scripted call by call.
class DiscSystem : public test::FakeSystem {
public:
    std::vector<std::pair<std::string, ShareMode>> opens;
    // Given the buffer length, what the call writes and returns; the double's own list when empty.
    std::function<uint32_t(uint32_t, char*)> driveList;
    std::vector<uint32_t> listBufferSizes;

    // Noted before the open is tried, so a probe for a marker that is not there is recorded too.
    std::unique_ptr<FileStream> OpenRead(const std::string& path, ShareMode share) override {
        opens.emplace_back(path, share);
        return FakeSystem::OpenRead(path, share);
    }
    uint32_t LogicalDriveStrings(uint32_t bufferLength, char* buffer) override {
        listBufferSizes.push_back(bufferLength);
        if (driveList) return driveList(bufferLength, buffer);
        return FakeSystem::LogicalDriveStrings(bufferLength, buffer);
    }
};

struct World : test::TestRun<DiscSystem> {
    World() { run.SetPhase(Phase::Applying); }  // the prompts come while the files are rebuilt

    // markers: "1", "2", "12" or "" for a drive without a game disc.
    void Cd(char letter, const std::string& markers) {
        os.AddDrive(letter, DriveType::CdRom);
        Insert(letter, markers);
    }
    void Insert(char letter, const std::string& markers) {
        // Emptying first makes this a change of discs: old markers cannot linger, and an empty
        // text leaves the drive without a disc.
        os.ClearFolder(std::string(1, letter) + ":\\");
        if (markers.find('1') != std::string::npos) os.PutFile(std::string(1, letter) + ":\\cd01.idx", "");
        if (markers.find('2') != std::string::npos) os.PutFile(std::string(1, letter) + ":\\cd02.idx", "");
    }
    std::vector<std::string> Roots() const {
        std::vector<std::string> roots;
        for (int i = 0; i < state.DiscDriveCount; ++i) roots.push_back(state.Drives[static_cast<size_t>(i)].Root);
        return roots;
    }
    // Bit 0 stands for disc 1 and bit 1 for disc 2: a drive with disc 2 alone has mask 2, one with
    // both has 1 + 2 = 3. Present is checked on the way and must be 1 exactly when the mask is not
    // 0.
    std::vector<uint32_t> Masks() const {
        std::vector<uint32_t> masks;
        for (int i = 0; i < state.DiscDriveCount; ++i) {
            const auto& d = state.Drives[static_cast<size_t>(i)];
            EXPECT_EQ(d.Present, d.DiscMask != 0 ? 1 : 0) << d.Root;
            masks.push_back(d.DiscMask);
        }
        return masks;
    }
};

struct Select {
    uint32_t disc;
    bool found;
    // After a miss this is still the root of the last successful selection, or empty if there was
    // none.
    std::string discRoot;  // DiscRoot afterwards
    std::vector<uint32_t> masks;
    std::function<void(World&)> before;  // e.g. take a disc out
};

TEST(DiscDrives, FindAndSelect) {
    struct Case {
        const char* what;
        std::function<void(World&)> setUp;
        // False when there are more CD-ROM drives than the table holds; having no drive, or no
        // drive list, still gives true.
        bool wholeList;
        std::vector<std::string> roots;
        std::vector<Select> selections;
    };
    auto elevenDrives = [](World& w) {
        w.os.AddDrive('C', DriveType::Fixed);
        // D to N makes eleven drives, one more than the ten in tenRoots. N, the only one with
        // discs, is left out, so neither disc can be found.
        for (char l = 'D'; l <= 'N'; ++l) w.Cd(l, l == 'N' ? "12" : "");
    };
    const std::vector<std::string> tenRoots = {"D:\\", "E:\\", "F:\\", "G:\\", "H:\\",
                                               "I:\\", "J:\\", "K:\\", "L:\\", "M:\\"};
    const Case cases[] = {
        {"disc 2 in D, disc 1 in E",
         [](World& w) { w.os.AddDrive('C', DriveType::Fixed); w.Cd('E', "1"); w.Cd('D', "2"); },
         true, {"D:\\", "E:\\"},
         {{1, true, "E:\\", {2, 1}, {}}, {2, true, "D:\\", {2, 1}, {}}}},
        {"one drive holding both markers",
         [](World& w) { w.Cd('D', ""); w.Cd('E', "12"); },
         true, {"D:\\", "E:\\"},
         {{2, true, "E:\\", {0, 3}, {}}, {1, true, "E:\\", {0, 3}, {}}}},
        {"disc 1 in two drives: the earlier letter wins",
         [](World& w) { w.Cd('G', "1"); w.os.AddDrive('A', DriveType::Removable); w.Cd('E', "1"); },
         true, {"E:\\", "G:\\"},
         {{1, true, "E:\\", {1, 1}, {}}}},
        {"eleven CD-ROM drives, the disc only in the eleventh",
         elevenDrives, false, tenRoots,
         {{1, false, "", std::vector<uint32_t>(10, 0), {}}, {2, false, "", std::vector<uint32_t>(10, 0), {}}}},
        {"a drive emptied since the last probe keeps DiscRoot but is no longer chosen",
         [](World& w) { w.Cd('D', "1"); },
         true, {"D:\\"},
         {{1, true, "D:\\", {1}, {}},
          {1, false, "D:\\", {0}, [](World& w) { w.Insert('D', ""); }},
          {1, true, "D:\\", {1}, [](World& w) { w.Insert('D', "1"); }}}},
        {"a failed selection keeps the previous DiscRoot",
         [](World& w) { w.Cd('D', "1"); w.Cd('E', ""); },
         true, {"D:\\", "E:\\"},
         {{1, true, "D:\\", {1, 0}, {}}, {2, false, "D:\\", {1, 0}, {}},
          {2, true, "E:\\", {0, 2}, [](World& w) { w.Insert('D', ""); w.Insert('E', "2"); }}}},
        {"no CD-ROM drive",
         [](World& w) { w.os.AddDrive('C', DriveType::Fixed); w.os.PutFile("C:\\cd01.idx", ""); },
         true, {}, {{1, false, "", {}, {}}}},
        {"the drive list cannot be had",
         [](World& w) { w.Cd('D', "1"); w.os.driveListFails = true; },
         true, {}, {{1, false, "", {}, {}}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        World w;
        c.setUp(w);
        EXPECT_EQ(FindDiscDrives(w.run), c.wholeList);
        EXPECT_EQ(w.Roots(), c.roots);
        // Entries past the count must be blank, so that nothing stale passes for a drive.
        for (size_t i = static_cast<size_t>(w.state.DiscDriveCount); i < w.state.Drives.size(); ++i) {
            EXPECT_EQ(w.state.Drives[i].Root, "");
            EXPECT_EQ(w.state.Drives[i].DiscMask, 0u);
        }
        for (size_t i = 0; i < c.selections.size(); ++i) {
            const Select& s = c.selections[i];
            SCOPED_TRACE("selection " + std::to_string(i));
            if (s.before) s.before(w);
            w.os.opens.clear();
            EXPECT_EQ(SelectDiscDrive(w.run, s.disc), s.found);
            EXPECT_EQ(w.state.DiscRoot, s.discRoot);
            EXPECT_EQ(w.Masks(), s.masks);
            // Both markers of every listed drive, opened for reading with read sharing.
            std::vector<std::pair<std::string, ShareMode>> expected;
            // A hit does not end the probing: two listed drives mean four opens even if the first
            // holds the disc, which keeps the masks of all listed drives current.
            for (const auto& root : c.roots) {
                expected.emplace_back(root + "cd01.idx", ShareMode::Read);
                expected.emplace_back(root + "cd02.idx", ShareMode::Read);
            }
            EXPECT_EQ(w.os.opens, expected);
        }
        EXPECT_EQ(w.os.Calls(test::Op::Read), 0) << "markers are never read";
        EXPECT_TRUE(w.screens.messages.empty());
    }
}

TEST(DiscDrives, DriveListThatDoesNotFitTheBuffer) {
    // 400 fixed drives' roots, then one CD-ROM: 1608 characters, more than the first buffer holds.
    std::string longList;
    // Each root takes four characters with its zero, so 401 of them make 1604. The C roots only
    // add length, as fixed drives do not enter the table.
    for (int i = 0; i < 400; ++i) longList += std::string("C:\\") + '\0';
    longList += std::string("E:\\") + '\0';
    const auto needed = static_cast<uint32_t>(longList.size());  // without the final zero
    // Answers as the Windows call does: a buffer too small gets the size needed including the
    // final zero, one that fits gets the count without it. With 1604 characters and a buffer of
    // 1024 it returns 1605 and writes nothing.
    auto fill = [](const std::string& list, uint32_t length, char* buffer) -> uint32_t {
        auto size = static_cast<uint32_t>(list.size());
        if (size + 1 > length) return size + 1;
        std::memcpy(buffer, list.data(), size);
        buffer[size] = '\0';
        return size;
    };

    struct Case {
        const char* what;
        std::function<uint32_t(int call, uint32_t length, char* buffer)> list;
        std::vector<std::string> roots;
        std::vector<uint32_t> bufferSizes;
    };
    const Case cases[] = {
        {"too long at first: asked again with the size named",
         [&](int, uint32_t length, char* buffer) { return fill(longList, length, buffer); },
         {"E:\\"}, {1024, needed + 1}},
        {"grows once more between the calls",
         [&](int call, uint32_t length, char* buffer) {
             // Names 1504, which is too small by the next call, so a third one with 1605 is
             // needed.
             return call == 0 ? needed - 100 : fill(longList, length, buffer);
         },
         {"E:\\"}, {1024, needed - 100, needed + 1}},
        {"keeps growing: given up, empty table",
         [](int call, uint32_t length, char*) { return length + 10 + static_cast<uint32_t>(call); },
         {}, {1024, 1034, 1045, 1057}},
        {"names an absurd size: empty table",
         [](int, uint32_t, char*) { return 0xFFFFFFF0u; },
         {}, {1024}},
        {"fails on the second call",
         [&](int call, uint32_t, char*) { return call == 0 ? needed + 1 : 0u; },
         {}, {1024, needed + 1}},
        {"a last root without its zero is cut at the count",
         [](int, uint32_t, char* buffer) {
             std::memcpy(buffer, "C:\\\0E:\\XYZ", 10);
             return 7u;  // C:\ and E:\ counted; what follows is not part of the list
         },
         {"E:\\"}, {1024}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        World w;
        // The drive types come from here whatever list is scripted, so C is passed over as fixed
        // and E is taken.
        w.os.AddDrive('C', DriveType::Fixed);
        w.Cd('E', "2");
        int call = 0;
        w.os.driveList = [&](uint32_t length, char* buffer) { return c.list(call++, length, buffer); };
        EXPECT_TRUE(FindDiscDrives(w.run));
        EXPECT_EQ(w.Roots(), c.roots);
        EXPECT_EQ(w.os.listBufferSizes, c.bufferSizes);
        // E holds disc 2, so the selection succeeds exactly when E made it into the table.
        EXPECT_EQ(SelectDiscDrive(w.run, 2), !c.roots.empty());
    }
}

TEST(DiscDrives, FindRebuildsTheTable) {
    World w;
    w.Cd('D', "1");
    w.Cd('E', "2");
    ASSERT_TRUE(FindDiscDrives(w.run));
    ASSERT_TRUE(SelectDiscDrive(w.run, 1));
    w.os.drives.erase(w.os.drives.begin());  // D is gone
    ASSERT_TRUE(FindDiscDrives(w.run));
    EXPECT_EQ(w.Roots(), std::vector<std::string>{"E:\\"});
    // E moves to the first entry with mask 0 although its disc is still in: the mask stays empty
    // until a selection probes the drive.
    EXPECT_EQ(w.state.Drives[0].DiscMask, 0u);
    EXPECT_EQ(w.state.Drives[1].Root, "");
}

TEST(DiscDrives, WaitForDiscPromptsUntilFoundOrCancelled) {
    const test::ShownMessage prompt2{Owner::Form2, "Please Insert Tamsel Quorridge CD# 2", "Insert CD",
                                     MessageIcon::Information, MessageButtons::OkCancel};
    struct Case {
        const char* what;
        std::string inDrive;                  // markers in E at the start
        std::deque<MessageAnswer> answers;
        int insertAtPrompt;                   // put disc 2 in E at this prompt (1-based), 0 never
        bool endRun;                          // the run is ended from outside during that prompt
        bool result;
        size_t prompts;
        std::string discRoot;
    };
    const Case cases[] = {
        {"disc already in", "2", {}, 0, false, true, 0, "E:\\"},
        {"OK, then the disc is found", "1", {MessageAnswer::Ok}, 1, false, true, 1, "E:\\"},
        {"OK twice before the disc is in", "", {MessageAnswer::Ok, MessageAnswer::Ok}, 2, false, true, 2, "E:\\"},
        {"Cancel", "1", {MessageAnswer::Cancel}, 0, false, false, 1, "D:\\"},
        {"Cancel after the disc was put in", "", {MessageAnswer::Cancel}, 1, false, false, 1, "D:\\"},
        {"OK after the run was ended", "", {MessageAnswer::Ok}, 1, true, false, 1, "D:\\"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        World w;
        w.Cd('D', "1");
        w.Cd('E', c.inDrive);
        ASSERT_TRUE(FindDiscDrives(w.run));
        ASSERT_TRUE(SelectDiscDrive(w.run, 1));  // DiscRoot D:\ from an earlier record
        w.screens.answers = c.answers;
        w.screens.onMessage = [&](const test::ShownMessage&) {
            // The prompt on screen is already in messages, so the size is the 1-based number of
            // this prompt.
            if (static_cast<int>(w.screens.messages.size()) != c.insertAtPrompt) return;
            w.Insert('E', "2");
            if (c.endRun) w.run.EndRun();
        };
        EXPECT_EQ(WaitForDisc(w.run, 2), c.result);
        EXPECT_EQ(w.screens.messages, std::vector<test::ShownMessage>(c.prompts, prompt2));
        EXPECT_EQ(w.state.DiscRoot, c.discRoot);
    }
}

TEST(DiscDrives, PromptNamesTheDiscAsked) {
    World w;
    ASSERT_TRUE(FindDiscDrives(w.run));  // no drive at all: prompts until cancelled
    // OK without a disc leads to a second prompt, so the answers must end in Cancel for the wait
    // to finish.
    w.screens.answers = {MessageAnswer::Ok, MessageAnswer::Cancel};
    EXPECT_FALSE(WaitForDisc(w.run, 1));
    ASSERT_EQ(w.screens.messages.size(), 2u);
    EXPECT_EQ(w.screens.messages[1].text, "Please Insert Tamsel Quorridge CD# 1");
}

}  // namespace
}  // namespace mendlet
