#pragma once
// Test double of the system services: real files under a temporary root, the rest scripted.
//
// Files: "C:\Games\TQ\Bin\a.dll" lives at root/C/Games/TQ/Bin/a.dll; a relative path lives
// under root/cwd (the current folder, the update medium). Each path component is matched
// without regard to case, as Windows does. Attributes other than the directory bit are kept
// beside the files (one set per file, whichever name it goes by); a read-only file cannot be
// created over, deleted or replaced. Files the program has open are shared as Windows shares
// them: readers that share reading, and nothing else, may open a file together, and a file open
// cannot be deleted, replaced or renamed.
// Registry: in memory, one map of keys, each a map of values (names compared without case).
// Drives: a table of letters with types and free space; every drive has its folder root/X.
// Faults: a hook, or "fail the Nth call of an operation".
// Power cuts: opt-in, see ModelPowerLoss.

#include <cstdint>
#include <deque>
#include <filesystem>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "platform/dos_time.h"
#include "platform/system_services.h"
#include "support/power_loss.h"

namespace mendlet::test {

enum class Op {
    OpenRead, Create, Read, Write, Seek, SetTime, Flush, Probe,
    Attributes, SetAttributes, MakeDirectory, Exists, Remove, Replace, List, Hold,
    RegOpen, RegQuery, RegSet, RegFlush, FlushVolume,
};
enum class Fault { None, Fail, Short };  // Short: a write that puts half the bytes
// ERROR_NOT_READY: every call fails with it once the power has gone.
constexpr uint32_t kErrorNotReady = 21;
// Codes the logic does not tell apart, given where Windows gives them.
constexpr uint32_t kErrorPathNotFound = 3;     // the folder of the name is missing
constexpr uint32_t kErrorAlreadyExists = 183;  // a folder made where something is
constexpr uint32_t kErrorDirectory = 267;      // a folder held that is no folder

struct FakeDrive {
    char letter;
    DriveType type;
    int64_t freeBytes;
};

class FakeSystem : public SystemServices {
public:
    FakeSystem();
    ~FakeSystem() override;
    FakeSystem(const FakeSystem&) = delete;
    FakeSystem& operator=(const FakeSystem&) = delete;

    // --- set-up and inspection, for tests ---
    std::filesystem::path root;
    std::filesystem::path HostPath(const std::string& windowsPath) const;
    void PutFile(const std::string& windowsPath, const std::string& bytes);  // creates folders
    void MakeDirs(const std::string& windowsPath);
    std::optional<std::string> FileBytes(const std::string& windowsPath) const;
    bool Exists(const std::string& windowsPath) const;
    void SetAttr(const std::string& windowsPath, uint32_t attributes);
    std::optional<uint32_t> LastWriteDos(const std::string& windowsPath) const;  // local = UTC here
    // Files in a folder (names), sorted; for "nothing else was left behind" checks.
    std::vector<std::string> FolderNames(const std::string& windowsPath) const;
    // A file held open exclusively by another program: every open, delete or replace fails
    // with lockError (a sharing violation unless a test says otherwise).
    std::set<std::string> lockedPaths;  // host paths, see Lock()
    void Lock(const std::string& windowsPath);
    void Unlock(const std::string& windowsPath);
    uint32_t lockError = kErrorSharingViolation;
    // The active code page WideName converts through: Windows-1252 (for the bytes the tests
    // use, 0xA0 to 0xFF as Latin-1), or UTF-8 (code page 65001, invalid bytes U+FFFD).
    bool utf8CodePage = false;
    // The programs FileHolders names for a file (by Windows path, as given to Lock).
    std::map<std::string, std::vector<std::string>> holders;
    // Marks a folder as a junction or symbolic link, in place. Windows lets another user do this
    // to a folder the program holds, as long as it is empty (a mount point needs no rename); the
    // double lets it be done to any folder, a stronger adversary than Windows allows.
    void MakeReparsePoint(const std::string& windowsPath);
    // Links with the real system's semantics, made as another user may make them at any moment:
    // what is at windowsPath is moved aside (a folder) or removed (a file) and a symbolic link to
    // target (a junction, for a folder) takes its place; every later path through it leads to
    // target. False, with nothing changed, where Windows refuses: a folder that is held, or
    // that has a held folder below it, and a file that the program has open.
    bool MakeLink(const std::string& windowsPath, const std::string& target);
    // A second name for the file target.
    void MakeHardLink(const std::string& windowsPath, const std::string& target);
    // Folders held now (host paths); empty once every hold is gone.
    std::multiset<std::string> heldFolders;  // above and game folders alike
    // Pauses asked for, in milliseconds; the hook runs during each one.
    std::vector<uint32_t> pauses;
    std::function<void(uint32_t)> onPause;

    // Registry.
    struct RegValue {
        std::string name;
        uint32_t type = kRegSz;
        std::vector<uint8_t> data;
        friend auto operator<=>(const RegValue&, const RegValue&) = default;
    };
    struct RegKey {
        std::map<std::string, RegValue> values;  // by lower-cased name
        bool writable = true;
        friend auto operator<=>(const RegKey&, const RegKey&) = default;
    };
    std::map<std::string, RegKey> keys;  // by lower-cased path
    void AddKey(const std::string& path, bool writable = true);
    void SetString(const std::string& path, const std::string& name, const std::string& text);  // REG_SZ + zero
    void SetRaw(const std::string& path, const std::string& name, uint32_t type, std::vector<uint8_t> data);
    const RegValue* Value(const std::string& path, const std::string& name) const;
    std::optional<std::string> StringValue(const std::string& path, const std::string& name) const;  // up to first zero
    int keyOpens = 0;
    int keyCloses = 0;

    // Drives, in any order; listed in letter order.
    std::vector<FakeDrive> drives;
    void AddDrive(char letter, DriveType type, int64_t freeBytes = int64_t{1} << 40);
    void ClearFolder(const std::string& windowsPath);  // e.g. "E:\" to take a disc out
    bool driveListFails = false;
    int driveListCalls = 0;

    // Tick count: scripted values first, then `tick`.
    uint32_t tick = 0;
    std::deque<uint32_t> ticks;

    // Faults: the hook is asked first; then FailNth rules (1-based call count per operation).
    // A fault fails the operation with faultError as the system's error code.
    std::function<Fault(Op, const std::string& subject)> fault;
    uint32_t faultError = kErrorAccessDenied;
    void FailNth(Op op, int n, Fault kind = Fault::Fail);
    void ClearFaults();
    int Calls(Op op) const;
    int AllCalls() const { return allCalls_; }  // of every operation

    // Power cuts, in the manner of SQLite's crash tests. From ModelPowerLoss() on, the double
    // keeps what has reached the disk, assuming no more than the system promises:
    // - a file's data and time get there when the file is flushed (FileStream::Flush) or its
    //   volume is;
    // - names get there only when their volume is flushed (FlushVolume): a file's or folder's
    //   creation, a removal, a rename or replace, an attribute change. A file's own flush does
    //   not put its name on the disk. Until then the file system may hold them in memory, in
    //   order: a power cut leaves some first few of them (its journal replays a prefix);
    // - a registry key's values get there when the key is flushed (RegistryKey::Flush); the
    //   system's lazy writer may have put some first few of the later ones there too.
    // What a test sets up itself (PutFile, MakeDirs, SetAttr, SetString, ...) is on the disk at
    // once. CD-ROM drives (as the drive table says when the model starts) lose nothing, and
    // links are not modelled.
    void ModelPowerLoss();
    // The power goes at the nth call from now, of any operation: that call and every later one
    // fail (kErrorNotReady), so that the program ends its run on its own.
    void CutPowerAt(int n);
    bool PowerOut() const { return powerGoesAt_ > 0 && allCalls_ >= powerGoesAt_; }
    // How many of each kind of change a power cut may lose now (see PowerLoss).
    size_t PendingNames() const { return disk_ ? disk_->PendingNames() : 0; }
    bool PendingData() const { return disk_ && disk_->PendingData(); }
    size_t PendingValues() const { return valueJournal_.size(); }
    // The files under root (but on CD-ROM drives) and the registry.
    struct DiskImage {
        DiskTree tree;
        std::map<std::string, RegKey> keys;
        friend auto operator<=>(const DiskImage&, const DiskImage&) = default;
    };
    DiskImage AfterPowerCut(const PowerLoss& loss) const;  // what the disk holds after that cut
    DiskImage Image() const;                               // as everything is now
    // The power back on: the files and the registry become the image, all on the disk.
    void Restore(const DiskImage& image);
    void PowerCut(const PowerLoss& loss) { Restore(AfterPowerCut(loss)); }
    // Where an image keeps a file ("C/Games/TQ/Bin/tamsel.exe").
    std::string ImagePath(const std::string& windowsPath) const;

    // --- SystemServices ---
    std::unique_ptr<RegistryKey> OpenMachineKey(const std::string& path, RegAccess access, long& status) override;
    uint32_t LogicalDriveStrings(uint32_t bufferLength, char* buffer) override;
    DriveType DriveTypeOf(const std::string& root) override;
    int64_t FreeDiskBytes(int driveNumber) override;
    uint32_t AttributesOf(const std::string& path) override;
    bool SetAttributes(const std::string& path, uint32_t attributes) override;
    bool MakeDirectory(const std::string& path) override;
    bool FileExists(const std::string& path) override;
    bool ListDirectory(const std::string& pattern, std::vector<DirEntry>& entries) override;
    std::unique_ptr<FileStream> OpenRead(const std::string& path, ShareMode share) override;
    std::unique_ptr<FileStream> CreateAlways(const std::string& path) override;
    std::unique_ptr<FolderHold> HoldFolders(const FoldersToHold& folders, std::string& refused) override;
    std::unique_ptr<NewHeldFile> CreateHeldFile(const std::string& path) override;
    bool ClearHeldFileAttributes(const std::string& path) override;
    bool StampHeldFile(const std::string& path, uint32_t dosDateTime) override;
    bool RemoveHeldFile(const std::string& path) override;
    uint32_t ProbeExclusive(const std::string& path) override;
    std::vector<std::string> FileHolders(const std::string& path) override;
    bool RemoveFile(const std::string& path) override;
    uint32_t TickCount() override;
    void Pause(uint32_t milliseconds) override;
    uint64_t RandomBits() override;
    bool FlushVolume(const std::string& path) override;
    std::u16string WideName(const std::string& name) override;
    uint32_t LastError() override;
    std::string ErrorText(uint32_t code) override;

    // Used by the double's own handles.
    using OpenFiles = std::multimap<std::string, bool>;  // host path -> a reader that shares reading
    OpenFiles::iterator Opened(const std::filesystem::path& host, bool sharedRead) {
        std::lock_guard<std::recursive_mutex> lock(mutex_);
        return openFiles_.emplace(host.string(), sharedRead);
    }
    void Closed(OpenFiles::iterator file) {
        std::lock_guard<std::recursive_mutex> lock(mutex_);
        openFiles_.erase(file);
    }
    Fault Check(Op op, const std::string& subject);
    void SetLastError(uint32_t code);
    void Wrote(const std::filesystem::path& host) {
        if (disk_) disk_->Wrote(host);
    }
    void Flushed(const std::filesystem::path& host) {
        if (disk_) disk_->Flushed(host);
    }
    // A new file of the program's (host path from) takes the place of the Windows path target,
    // in the held game folder it was created in (host folder); kErrorNone or the error.
    uint32_t TakePlace(const std::filesystem::path& from, const std::filesystem::path& folder,
                       const std::string& target, std::filesystem::path& to);
    // A new file destroyed before it took a place goes, as its handle's removal would.
    void Discard(const std::string& windowsPath, const std::filesystem::path& host);
    // The held game folder (host path, as held) that a Windows path lies directly in, and the
    // file's host path there; kErrorNone, or kErrorLinkRefused when there is none or it has
    // become a link since it was held.
    uint32_t InGameFolder(const std::string& windowsPath, std::filesystem::path& folder,
                          std::filesystem::path& host) const;
    void ValueSet(const std::string& key, const std::string& name);  // lower-cased
    void KeyFlushed(const std::string& key);

private:
    std::map<Op, int> calls_;
    struct NthRule { Op op; int n; Fault kind; };
    std::vector<NthRule> nthRules_;
    std::map<std::string, uint32_t> attributes_;  // host path -> attributes other than directory
    std::map<std::string, std::string> hardLinks_;  // host path -> the name that keeps the attributes
    std::string AttributeKey(const std::filesystem::path& host) const;
    OpenFiles openFiles_;
    // Whether an open of ours stands in the way: of a reader that shares reading (sharedRead), or
    // of anything else, a deletion or rename included.
    bool InUse(const std::filesystem::path& host, bool sharedRead) const;
    // The error for a name that is not there: its folder missing, or the name alone.
    static uint32_t MissingError(const std::filesystem::path& host);
    uint32_t StoredAttributes(const std::filesystem::path& host) const;
    bool ReadOnly(const std::filesystem::path& host) const;
    bool Locked(const std::filesystem::path& host) const;
    // The file at a Windows path of a held game folder: kErrorNone, with its host path, when it
    // is a file, no link and, with onlyName, has no other name; otherwise the error the
    // operation fails with.
    uint32_t HeldFile(const std::string& windowsPath, std::filesystem::path& host, bool onlyName) const;
    // The game folders held now: the lower-cased Windows name each was held by, and its host
    // path as it was then (a handle's folder, wherever that name leads since).
    std::multimap<std::string, std::filesystem::path> heldGame_;
    // Sets the error code of a failure and returns false, for one-line failure paths.
    bool Failed(uint32_t code);
    // Files may be read on several threads at once, as a game's check does: the counts and the
    // faults are taken under a lock, and each thread has its own last error, as on Windows.
    mutable std::recursive_mutex mutex_;
    std::map<std::thread::id, uint32_t> lastErrors_;
    uint64_t random_ = 0;

    int allCalls_ = 0;
    int powerGoesAt_ = 0;  // 0: the power stays
    std::unique_ptr<DiskModel> disk_;
    std::map<std::string, RegKey> durableKeys_;
    struct ValueChange {
        std::string key, name;
        RegValue value;
    };
    std::vector<ValueChange> valueJournal_;  // since each key's last flush
    void KeyDurable(const std::string& key);  // a test's own set-up
    std::function<bool(const std::string&)> TrackedPaths() const;
};

}  // namespace mendlet::test
