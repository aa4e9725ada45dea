// The file-system table against the test double; tests/win32 runs the same rows against Windows.

#include <gtest/gtest.h>

#include "shared/file_system_cases.h"
#include "support/fake_system.h"

namespace mendlet::test {
namespace {

// The world is C:\World of the double, made through its set-up methods.
class DoubleWorld : public FileSystemWorld {
public:
    // Called here because in a base destructor virtual calls no longer reach these overrides, and
    // os_ would already be gone.
    ~DoubleWorld() override { ReleaseAll(); }

    SystemServices& Os() override { return os_; }
    // The overrides pass their names through here, so table rows can use bare names.
    std::string Path(const std::string& name) const override { return "C:\\World\\" + name; }

    void PutFile(const std::string& name, const std::string& bytes) override { os_.PutFile(Path(name), bytes); }
    void MakeFolder(const std::string& name) override { os_.MakeDirs(Path(name)); }
    void SetAttributes(const std::string& name, uint32_t attributes) override { os_.SetAttr(Path(name), attributes); }
    void HoldElsewhere(const std::string& name) override { os_.Lock(Path(name)); }
    bool MakeHardLink(const std::string& name, const std::string& target) override {
        os_.MakeHardLink(Path(name), Path(target));
        return true;
    }
    bool MakeFileLink(const std::string& name, const std::string& target) override {
        return os_.MakeLink(Path(name), Path(target));
    }
    // A link that MakeLink can't create is reported as Refused, not as a failed test.
    Made SwapFolderForLink(const std::string& name, const std::string& target) override {
        return os_.MakeLink(Path(name), Path(target)) ? Made::Done : Made::Refused;
    }
    // The target goes unused: the folder only gets its reparse mark, so nothing records where it
    // leads.
    Made TurnFolderIntoLink(const std::string& name, const std::string&) override {
        os_.MakeReparsePoint(Path(name));
        return Made::Done;
    }
    Made SwapFileForLink(const std::string& name, const std::string& target) override {
        return os_.MakeLink(Path(name), Path(target)) ? Made::Done : Made::Refused;
    }
    // The rule isn't examined; the double claims to keep each one.
    bool Keeps(ReadOnlyRule) override { return true; }

    std::optional<std::string> Bytes(const std::string& name) override { return os_.FileBytes(Path(name)); }
    bool Exists(const std::string& name) override { return os_.Exists(Path(name)); }

protected:
    // Clears every lock at once, so holds end together and not name by name.
    void OthersLetGo() override { os_.lockedPaths.clear(); }

private:
    FakeSystem os_;
};

class DoubleFileSystem : public ::testing::TestWithParam<FileSystemCase> {};

// A new world for each row keeps files, attributes and locks from reaching the next one.
TEST_P(DoubleFileSystem, AsTheTableSays) {
    DoubleWorld world;
    RunFileSystemCase(GetParam(), world);
}

// Each row becomes a test with its own name, so a failing one can be run alone.
INSTANTIATE_TEST_SUITE_P(Table, DoubleFileSystem, ::testing::ValuesIn(FileSystemCases()), FileSystemCaseName());

}  // namespace
}  // namespace mendlet::test
