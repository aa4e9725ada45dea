#pragma once
// One table of file-system cases, run natively against the test double (tests/unit) and under
// Wine against the Win32 services (tests/win32), so that the double the logic is tested on keeps
// to what Windows does: links, files held by other programs, sharing, read-only files, held
// folders and folders swapped for links.
//
// Each side gives a world: a folder of its own and the means to set up what a row needs there
// the way the system itself would (the double through its set-up methods, Win32 through real
// calls). A row that needs what a side cannot make is skipped there, with the reason.

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "platform/system_services.h"

namespace mendlet::test {

// What came of a change that another user makes while the program runs.
enum class Made { Done, Refused, Unsupported };
// What Windows refuses to do to a read-only file: Wine 8 replaces one, and as root writes to it.
enum class ReadOnlyRule { NoWriting, NoReplacing };

class FileSystemWorld {
public:
    virtual ~FileSystemWorld() = default;

    virtual SystemServices& Os() = 0;
    // The Windows path of a name in the world's folder ("Game\\a.dll").
    virtual std::string Path(const std::string& name) const = 0;

    // Set-up; the folders of a name exist already.
    virtual void PutFile(const std::string& name, const std::string& bytes) = 0;
    virtual void MakeFolder(const std::string& name) = 0;
    virtual void SetAttributes(const std::string& name, uint32_t attributes) = 0;
    // Another program opens the file with no sharing and keeps it open until LetGo.
    virtual void HoldElsewhere(const std::string& name) = 0;
    // Another name for target; false where the system makes none.
    virtual bool MakeHardLink(const std::string& name, const std::string& target) = 0;
    // A symbolic link to the file target; false where the system makes none.
    virtual bool MakeFileLink(const std::string& name, const std::string& target) = 0;
    // Another user moves the folder at name aside and puts a link to the folder target (a
    // junction or symbolic link) in its place. Refused: the system did not let the folder move.
    virtual Made SwapFolderForLink(const std::string& name, const std::string& target) = 0;
    // Another user makes the folder at name a link to the folder target in place, as a mount
    // point is made: no rename, so a held folder is no obstacle. Windows needs it empty.
    virtual Made TurnFolderIntoLink(const std::string& name, const std::string& target) = 0;
    // Another user removes the file at name and puts a symbolic link to the file target there.
    virtual Made SwapFileForLink(const std::string& name, const std::string& target) = 0;
    // Whether the system keeps the rule; a row that rests on it is skipped where it does not.
    virtual bool Keeps(ReadOnlyRule rule) = 0;

    // Inspection, by the world's own means.
    virtual std::optional<std::string> Bytes(const std::string& name) = 0;
    virtual bool Exists(const std::string& name) = 0;

    // Folders a row holds until it ends, as game folders (below the folders above, held only),
    // and files it keeps open until LetGo.
    void Hold(const std::vector<std::string>& names, const std::vector<std::string>& above = {});
    void KeepOpen(std::unique_ptr<FileStream> file);
    // A new file of the program's in a held folder, holding bytes, kept open until LetGo.
    NewHeldFile* KeepNew(const std::string& name, const std::string& bytes);
    NewHeldFile* Newest() const { return newest_; }
    // Before the check: every file is let go, by the other programs and the row alike, so that
    // the world's inspection is not shut out of it. The folders stay held.
    void LetGo() {
        newest_ = nullptr;
        files_.clear();
        OthersLetGo();
    }

protected:
    virtual void OthersLetGo() = 0;
    // Called first by each side's destructor: its clean-up must meet nothing held.
    void ReleaseAll() {
        newest_ = nullptr;
        files_.clear();
        holds_.clear();
    }

private:
    std::vector<std::unique_ptr<FolderHold>> holds_;
    std::vector<std::unique_ptr<FileStream>> files_;
    NewHeldFile* newest_ = nullptr;
};

struct FileSystemCase {
    const char* name;  // a GoogleTest name: letters and digits
    std::function<void(FileSystemWorld&)> arrange;
    // The operation through SystemServices: kErrorNone, or the error code it failed with.
    std::function<uint32_t(FileSystemWorld&)> act;
    uint32_t expected;
    // What must hold afterwards (GoogleTest expectations); may be empty.
    std::function<void(FileSystemWorld&)> check;

    friend void PrintTo(const FileSystemCase& c, std::ostream* os) { *os << c.name; }
};

const std::vector<FileSystemCase>& FileSystemCases();
// Names each row's test after the row (INSTANTIATE_TEST_SUITE_P's last argument).
struct FileSystemCaseName {
    template <class Info>
    std::string operator()(const Info& row) const { return row.param.name; }
};

// Arranges, acts and checks one row; skips it where the world cannot make its fixture.
void RunFileSystemCase(const FileSystemCase& row, FileSystemWorld& world);

}  // namespace mendlet::test
