// The support log in the temporary folder: a fresh file per run, the previous run's kept, and
// a folder that cannot take it changes nothing for the run.

#include <windows.h>

#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>

#include "platform/log_file_win.h"

namespace mendlet {
namespace {

std::string Content(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream out;
    out << in.rdbuf();
    return out.str();
}

// %TEMP% (and %TMP%, which GetTempPath reads first) pointed at a folder of the test's own.
class SupportLogFile : public ::testing::Test {
protected:
    std::string folder;
    std::string oldTmp, oldTemp;

    void SetUp() override {
        char buffer[MAX_PATH];
        GetTempPathA(MAX_PATH, buffer);
        char name[MAX_PATH];
        GetTempFileNameA(buffer, "mlg", 0, name);
        DeleteFileA(name);
        CreateDirectoryA(name, nullptr);
        folder = std::string(name) + "\\";
        oldTmp = Env("TMP");
        oldTemp = Env("TEMP");
        SetEnvironmentVariableA("TMP", folder.c_str());
        SetEnvironmentVariableA("TEMP", folder.c_str());
    }
    void TearDown() override {
        SetEnvironmentVariableA("TMP", oldTmp.c_str());
        SetEnvironmentVariableA("TEMP", oldTemp.c_str());
        DeleteFileA((folder + "MendletTest.log").c_str());
        DeleteFileA((folder + "MendletTest.1.log").c_str());
        RemoveDirectoryA(folder.c_str());
    }
    static std::string Env(const char* name) {
        char value[MAX_PATH] = {};
        GetEnvironmentVariableA(name, value, MAX_PATH);
        return value;
    }
};

TEST_F(SupportLogFile, EachRunWritesAFreshLogAndKeepsThePreviousOne) {
    OpenTempLog("MendletTest")->WriteLine("first run");
    {
        auto log = OpenTempLog("MendletTest");
        log->WriteLine("second run");
        log->WriteLine("its second line");
        // Readable while the program still runs.
        EXPECT_EQ(Content(folder + "MendletTest.log"), "second run\r\nits second line\r\n");
    }
    OpenTempLog("MendletTest")->WriteLine("third run");
    EXPECT_EQ(Content(folder + "MendletTest.log"), "third run\r\n");
    EXPECT_EQ(Content(folder + "MendletTest.1.log"), "second run\r\nits second line\r\n");
}

TEST_F(SupportLogFile, AFolderThatCannotTakeTheLogChangesNothing) {
    const std::string missing = folder + "gone\\";
    SetEnvironmentVariableA("TMP", missing.c_str());
    SetEnvironmentVariableA("TEMP", missing.c_str());
    auto log = OpenTempLog("MendletTest");
    ASSERT_NE(log, nullptr);
    log->WriteLine("dropped");
    EXPECT_EQ(GetFileAttributesA(missing.c_str()), INVALID_FILE_ATTRIBUTES);
}

// A standard user owns %TEMP% and plants names there to have the elevated program write,
// truncate or move a file of theirs ("victim", outside the folder). Whatever is planted, the
// victim keeps its content and its name; the run goes on, with or without a log.
struct PlantedCase {
    const char* what;
    // Plants in the folder; false when this system cannot make such a link (the case is skipped).
    bool (*plant)(const std::string& folder, const std::string& victim);
};

bool HardLink(const std::string& name, const std::string& target) {
    return CreateHardLinkA(name.c_str(), target.c_str(), nullptr) != FALSE;
}

// A symbolic link the system reports as one (Wine makes some, as plain files, or none).
bool SymbolicLink(const std::string& name, const std::string& target, DWORD flags) {
    if (!CreateSymbolicLinkA(name.c_str(), target.c_str(), flags | 0x2 /* unprivileged */)) return false;
    const DWORD attributes = GetFileAttributesA(name.c_str());
    if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_REPARSE_POINT)) return true;
    RemoveDirectoryA(name.c_str());
    DeleteFileA(name.c_str());
    return false;
}

const PlantedCase kPlanted[] = {
    {"the log a second name of the victim, and the previous log's name taken by a folder, so that "
     "rotation cannot move it away",
     [](const std::string& folder, const std::string& victim) {
         return CreateDirectoryA((folder + "MendletTest.1.log").c_str(), nullptr) &&
                HardLink(folder + "MendletTest.log", victim);
     }},
    {"the log a second name of the victim",
     [](const std::string& folder, const std::string& victim) {
         return HardLink(folder + "MendletTest.log", victim);
     }},
    {"the previous log a second name of the victim",
     [](const std::string& folder, const std::string& victim) {
         std::ofstream(folder + "MendletTest.log") << "last run\r\n";
         return HardLink(folder + "MendletTest.1.log", victim);
     }},
    {"the log a symbolic link to the victim",
     [](const std::string& folder, const std::string& victim) {
         return SymbolicLink(folder + "MendletTest.log", victim, 0);
     }},
    {"the previous log a symbolic link to the victim",
     [](const std::string& folder, const std::string& victim) {
         std::ofstream(folder + "MendletTest.log") << "last run\r\n";
         return SymbolicLink(folder + "MendletTest.1.log", victim, 0);
     }},
};

TEST_F(SupportLogFile, NamesPlantedInTheFolderNeverReachAFileOutsideIt) {
    for (const PlantedCase& c : kPlanted) {
        SCOPED_TRACE(c.what);
        const std::string outside = folder + "outside\\";
        ASSERT_TRUE(CreateDirectoryA(outside.c_str(), nullptr));
        const std::string victim = outside + "victim.dat";
        std::ofstream(victim, std::ios::binary) << "the victim's data";
        if (c.plant(folder, victim)) {
            {
                auto log = OpenTempLog("MendletTest");
                ASSERT_NE(log, nullptr);
                log->WriteLine("this run");
            }
            EXPECT_EQ(Content(victim), "the victim's data");
        } else {
            std::printf("[ SKIPPED  ] %s: this system makes no such link\n", c.what);
        }
        for (const char* name : {"MendletTest.log", "MendletTest.1.log"}) {
            DeleteFileA((folder + name).c_str());
            RemoveDirectoryA((folder + name).c_str());
        }
        DeleteFileA(victim.c_str());
        RemoveDirectoryA(outside.c_str());
    }
}

// The temporary folder itself a link to a folder elsewhere: nothing is written there.
TEST_F(SupportLogFile, AFolderThatIsALinkTakesNoLog) {
    const std::string elsewhere = folder + "elsewhere\\";
    ASSERT_TRUE(CreateDirectoryA(elsewhere.c_str(), nullptr));
    const std::string linked = folder + "linked";
    if (!SymbolicLink(linked, elsewhere, SYMBOLIC_LINK_FLAG_DIRECTORY)) {
        RemoveDirectoryA(elsewhere.c_str());
        GTEST_SKIP() << "this system makes no folder links";
    }
    SetEnvironmentVariableA("TMP", (linked + "\\").c_str());
    SetEnvironmentVariableA("TEMP", (linked + "\\").c_str());
    OpenTempLog("MendletTest")->WriteLine("dropped");
    EXPECT_EQ(GetFileAttributesA((elsewhere + "MendletTest.log").c_str()), INVALID_FILE_ATTRIBUTES);
    RemoveDirectoryA(linked.c_str());
    RemoveDirectoryA(elsewhere.c_str());
}

}  // namespace
}  // namespace mendlet
