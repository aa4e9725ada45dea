// The file-system table against the Win32 services; tests/unit runs the same rows against the
// double, which must not drift from what this shows.

#include "platform/system_services_win.h"

#include <gtest/gtest.h>

#include <cstddef>
#include <string>
#include <vector>

#include "mount_point_win.h"
#include "platform/unique_handle_win.h"
#include "shared/file_system_cases.h"

namespace mendlet::test {
namespace {

constexpr DWORD kUnprivileged = 0x2;  // SYMBOLIC_LINK_FLAG_ALLOW_UNPRIVILEGED_CREATE

// Removes a folder and everything in it, whatever the attributes; a link goes without its
// target's contents.
void RemoveTree(const std::string& folder) {
    WIN32_FIND_DATAA found;
    // The search handle lives only as long as this if statement, so it is closed before the folder
    // itself is removed below; an open search would keep the folder in use.
    if (const UniqueFind find(FindFirstFileA((folder + "\\*").c_str(), &found)); find) {
        do {
            const std::string name = found.cFileName;
            if (name == "." || name == "..") continue;
            const std::string path = folder + "\\" + name;
            // DeleteFileA refuses a read-only file, so the attributes go first. The tests below
            // use those saved in found, which still tell folders and links apart.
            SetFileAttributesA(path.c_str(), FILE_ATTRIBUTE_NORMAL);
            if ((found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) == 0) {
                DeleteFileA(path.c_str());
            } else if (found.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) {
                // Must be tested before recursing: listing a folder link would show the target's
                // entries, and RemoveTree would delete them. RemoveDirectoryA takes away just the
                // link.
                RemoveDirectoryA(path.c_str());
            } else {
                RemoveTree(path);
            }
        } while (FindNextFileA(find.get(), &found));
    }
    RemoveDirectoryA(folder.c_str());
}

// Widens char by char with no code page, so it is exact for ASCII paths only.
std::wstring Wide(const std::string& text) { return std::wstring(text.begin(), text.end()); }

// GetFileAttributesA describes the link itself and not its target, so a link whose target is gone
// still counts.
bool IsLink(const std::string& path) {
    const DWORD attributes = GetFileAttributesA(path.c_str());
    return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0;
}

// The world is a temporary folder of its own, made with the real calls.
class Win32World : public FileSystemWorld {
public:
    // The process id keeps parallel runs apart and the counter keeps worlds within one run apart:
    // the first two in process 1234 get "mendlet-table-1234-1" and "-2". Since process ids are
    // reused, a leftover folder of that name is removed first.
    Win32World() {
        static int worlds = 0;
        char temp[MAX_PATH];
        GetTempPathA(MAX_PATH, temp);
        dir_ = std::string(temp) + "mendlet-table-" + std::to_string(GetCurrentProcessId()) + "-" +
               std::to_string(++worlds);
        RemoveTree(dir_);
        // EXPECT rather than ASSERT, which returns from the function and does not compile in a
        // constructor.
        EXPECT_TRUE(CreateDirectoryA(dir_.c_str(), nullptr)) << dir_;
    }
    // Handles must close before the tree goes, as files in held_ are open without delete sharing
    // and could not be deleted.
    ~Win32World() override {
        ReleaseAll();
        OthersLetGo();
        RemoveTree(dir_);
    }
    Win32World(const Win32World&) = delete;
    Win32World& operator=(const Win32World&) = delete;

    SystemServices& Os() override { return os_; }
    std::string Path(const std::string& name) const override { return dir_ + "\\" + name; }

    void PutFile(const std::string& name, const std::string& bytes) override {
        const UniqueFile file(CreateFileA(Path(name).c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                                          FILE_ATTRIBUTE_NORMAL, nullptr));
        ASSERT_TRUE(file) << name << ": error " << GetLastError();
        DWORD put = 0;
        const BOOL ok = WriteFile(file.get(), bytes.data(), static_cast<DWORD>(bytes.size()), &put, nullptr);
        ASSERT_TRUE(ok && put == bytes.size()) << name;
    }
    void MakeFolder(const std::string& name) override {
        ASSERT_TRUE(CreateDirectoryA(Path(name).c_str(), nullptr)) << name << ": error " << GetLastError();
    }
    void SetAttributes(const std::string& name, uint32_t attributes) override {
        ASSERT_TRUE(SetFileAttributesA(Path(name).c_str(), attributes)) << name << ": error " << GetLastError();
    }
    // Reading without sharing keeps every other open for data, and every delete, out.
    void HoldElsewhere(const std::string& name) override {
        UniqueFile file(CreateFileA(Path(name).c_str(), GENERIC_READ, 0, nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL,
                                    nullptr));
        ASSERT_TRUE(file) << name << ": error " << GetLastError();
        // The handle stays open in held_ until OthersLetGo clears it.
        held_.push_back(std::move(file));
    }
    bool MakeHardLink(const std::string& name, const std::string& target) override {
        return CreateHardLinkA(Path(name).c_str(), Path(target).c_str(), nullptr) != FALSE;
    }
    // Wine 8 reports success and makes nothing: the link must be there to count.
    bool MakeFileLink(const std::string& name, const std::string& target) override {
        return CreateSymbolicLinkA(Path(name).c_str(), Path(target).c_str(), kUnprivileged) && IsLink(Path(name));
    }
    // Refused means the folder could not be moved, for instance because it is held open; nothing
    // has changed then. After Done the original folder remains beside the link as "<name>.moved".
    Made SwapFolderForLink(const std::string& name, const std::string& target) override {
        const std::string folder = Path(name);
        const std::string aside = folder + ".moved";
        if (!MoveFileExA(folder.c_str(), aside.c_str(), 0)) return Made::Refused;
        if (CreateSymbolicLinkA(folder.c_str(), Path(target).c_str(), SYMBOLIC_LINK_FLAG_DIRECTORY | kUnprivileged) &&
            IsLink(folder))
            return Made::Done;
        // Frees the name of anything the failed attempt left, so that the junction can be tried in
        // its place.
        RemoveDirectoryA(folder.c_str());
        if (MakeJunction(Wide(folder), Wide(Path(target)))) return Made::Done;
        // Neither kind of link could be made, so the original folder gets its name back.
        MoveFileExA(aside.c_str(), folder.c_str(), 0);
        return Made::Unsupported;
    }
    // Works on the folder in place, with no rename, so it can be tried where SwapFolderForLink is
    // refused.
    Made TurnFolderIntoLink(const std::string& name, const std::string& target) override {
        switch (SetMountPoint(Wide(Path(name)), Wide(Path(target)))) {
            case ERROR_SUCCESS: return Made::Done;
            case ERROR_INVALID_FUNCTION:
            case ERROR_NOT_SUPPORTED: return Made::Unsupported;
            default: return Made::Refused;  // a folder that is not empty
        }
    }
    // The name must be free before a link can take it. Refused leaves the file as it was; on
    // Unsupported it is already deleted.
    Made SwapFileForLink(const std::string& name, const std::string& target) override {
        if (!DeleteFileA(Path(name).c_str())) return Made::Refused;
        return CreateSymbolicLinkA(Path(name).c_str(), Path(target).c_str(), kUnprivileged) && IsLink(Path(name))
                   ? Made::Done
                   : Made::Unsupported;
    }
    // Asks the running system, by trying it on a scratch file, whether a read-only file withstands
    // being opened for writing or, for the other rule, being replaced by a rename. True means the
    // attempt was refused.
    bool Keeps(ReadOnlyRule rule) override {
        const std::string probe = Path("read-only probe");
        PutFile("read-only probe", "");
        PutFile("probe.new", "");
        SetFileAttributesA(probe.c_str(), FILE_ATTRIBUTE_READONLY);
        bool kept = false;
        if (rule == ReadOnlyRule::NoWriting) {
            const UniqueFile file(CreateFileA(probe.c_str(), GENERIC_WRITE, 0, nullptr, OPEN_EXISTING, 0, nullptr));
            kept = !file;
        } else {
            kept = !MoveFileExA(Path("probe.new").c_str(), probe.c_str(), MOVEFILE_REPLACE_EXISTING);
        }
        // The probe must be writable again to be deleted. If the rename went through, "probe.new"
        // is already gone and its deletion simply fails.
        SetFileAttributesA(probe.c_str(), FILE_ATTRIBUTE_NORMAL);
        DeleteFileA(probe.c_str());
        DeleteFileA(Path("probe.new").c_str());
        return kept;
    }

    // Full sharing lets this read a file that is still open elsewhere, provided that opener shares
    // reading. nullopt means it could not be opened, while an empty file gives an empty string.
    std::optional<std::string> Bytes(const std::string& name) override {
        const DWORD share = FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;
        const UniqueFile file(CreateFileA(Path(name).c_str(), GENERIC_READ, share, nullptr, OPEN_EXISTING,
                                          FILE_ATTRIBUTE_NORMAL, nullptr));
        if (!file) return std::nullopt;
        std::string bytes;
        char buffer[4096];
        DWORD got = 0;
        while (ReadFile(file.get(), buffer, sizeof buffer, &got, nullptr) && got > 0) bytes.append(buffer, got);
        return bytes;
    }
    // True for folders and links as well as files. It asks for attributes only, so a file held by
    // HoldElsewhere is still seen.
    bool Exists(const std::string& name) override {
        return GetFileAttributesA(Path(name).c_str()) != INVALID_FILE_ATTRIBUTES;
    }

protected:
    void OthersLetGo() override { held_.clear(); }

private:
    Win32SystemServices os_;
    std::string dir_;
    std::vector<UniqueFile> held_;
};

class Win32FileSystem : public ::testing::TestWithParam<FileSystemCase> {};

// A new world for each row, so no row sees files or handles left by another.
TEST_P(Win32FileSystem, AsTheTableSays) {
    Win32World world;
    RunFileSystemCase(GetParam(), world);
}

INSTANTIATE_TEST_SUITE_P(Table, Win32FileSystem, ::testing::ValuesIn(FileSystemCases()), FileSystemCaseName());

}  // namespace
}  // namespace mendlet::test
