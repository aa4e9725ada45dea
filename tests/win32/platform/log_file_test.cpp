// The support log in the temporary folder: a fresh file per run, the previous run's kept, and
// a folder that cannot take it changes nothing for the run.

#include <windows.h>

#include <gtest/gtest.h>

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

}  // namespace
}  // namespace mendlet
