// Every damaged PAD file in tests/fixtures/damaged_pads (the first form) and form2_pads (the
// second, but for its golden files), applied over an existing game file.

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "engine/in_use.h"
#include "engine/patcher.h"
#include "media/disc_drives.h"
#include "support/fake_system.h"
#include "support/test_run.h"

namespace mendlet {
namespace {

const std::string kGameDir = "C:\\Games\\TQ";
const std::string kPadPath = "data\\CD_1.0\\tamsel.pad";
const std::string kSourcePath = "E:\\Bin\\tamsel.exe";
const std::string kTargetPath = "C:\\Games\\TQ\\Bin\\tamsel.exe";
const std::string kNoChanges = "\nProgram will be terminated without any changes done!";

// Binary mode keeps the fixture's bytes as they are, since a line-end translation could change the
// damage under test. A file that does not open gives an empty string, not an error.
std::string FileBytes(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// The box each fixture must bring up, told by the start of its name.
std::string ExpectedMessage(const std::string& path) {
    // Drops the folder, so "damaged_pads/source_x.pad" is judged by "source_x.pad". Without a '/'
    // find gives npos, npos + 1 wraps to 0 and the whole string is kept.
    const std::string fixture = path.substr(path.find('/') + 1);
    if (fixture.starts_with("bad_command_"))
        return "No command found in PAD file.\nProgram will be terminated, files may have been damaged!";
    if (fixture.starts_with("source_")) return "Error reading file: " + kSourcePath + kNoChanges;
    return "Error reading file: " + kPadPath + kNoChanges;
}

TEST(DamagedPads, EachLeavesTheGameFileAsItWas) {
    const std::filesystem::path fixtures(MENDLET_FIXTURES);
    std::vector<std::filesystem::path> pads;
    for (const char* folder : {"damaged_pads", "form2_pads"})
        for (const auto& entry : std::filesystem::directory_iterator(fixtures / folder))
            if (entry.path().extension() == ".pad" && !entry.path().filename().string().starts_with("golden_"))
                pads.push_back(entry.path());
    int swept = 0;
    for (const auto& path : pads) {
        const std::string name = path.parent_path().filename().string() + "/" + path.filename().string();
        SCOPED_TRACE(name);
        ++swept;

        test::TestRun<> t;
        t.run.SetPhase(Phase::Applying);
        t.os.AddDrive('C', DriveType::Fixed);
        t.os.AddDrive('E', DriveType::CdRom);
        t.os.PutFile("E:\\cd01.idx", "");
        t.os.PutFile(kSourcePath, "0123456789ABCDEFGHIJ");
        t.os.PutFile(kTargetPath, "old game file");
        t.os.PutFile(kPadPath, FileBytes(path));
        t.state.InstallDir = kGameDir;
        // Both calls come after the drives, files and InstallDir are in place, and before the
        // record is applied. A failed ASSERT here ends the whole sweep, not just this fixture.
        ASSERT_TRUE(FindDiscDrives(t.run));
        ASSERT_TRUE(HoldGameFolders(t.run));

        const PatchRecord record{kPadPath, "tamsel.exe", 16, 'P', 0};
        EXPECT_EQ(ApplyPatchRecord(t.run, record, 1), 0);

        ASSERT_EQ(t.screens.messages.size(), 1u);
        EXPECT_EQ(t.screens.messages[0].text, ExpectedMessage(name));
        EXPECT_EQ(t.os.FileBytes(kTargetPath), "old game file");
        // The old name must be the only one in the folder: a half-written new file left beside it
        // fails here even when the game file is intact.
        EXPECT_EQ(t.os.FolderNames(kGameDir + "\\Bin"), std::vector<std::string>{"tamsel.exe"});
    }
    // Without this floor, empty fixture folders would let the test pass with nothing applied. It
    // is a minimum of 27 over both folders together, so added fixtures need no change here.
    EXPECT_GE(swept, 12 + 15);
}

}  // namespace
}  // namespace mendlet
