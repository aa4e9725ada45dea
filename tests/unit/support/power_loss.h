#pragma once
// What a disk keeps through a power cut, for the test double (fake_system.h tells the model).
// The double reports every change it makes to the files under its root; this keeps what has
// reached the disk and what has not, and gives, for a chosen loss, the files a power cut
// leaves. Paths are relative to the root, '/'-separated ("C/Games/TQ/Bin/tamsel.exe"), so
// that what two doubles leave can be compared.

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <set>
#include <string>
#include <vector>

namespace mendlet::test {

// What became of the data written to files since each was last flushed: all of it lost, all
// of it on the disk, or torn (the first half of its 4096-byte blocks on the disk, the rest as
// the file held before, zeros where it held nothing, the time as before).
enum class DataLoss { Lost, Kept, Torn };

// One power cut. The defaults lose everything that was not flushed.
struct PowerLoss {
    // Of the name changes (creations, removals, renames, attributes) not yet flushed with their
    // volume, the first this many reached the disk: a journal replays a prefix of them.
    size_t namesKept = 0;
    DataLoss data = DataLoss::Lost;
    // Of the registry values set since their key was last flushed, the first this many reached
    // the disk (the system's lazy writer may have put them there).
    size_t valuesKept = 0;
};

struct DiskFile {
    std::string bytes;
    int64_t time = 0;  // last write, seconds since 1970
    uint32_t attributes = 0;  // as the double keeps them: 0 for a normal file
    friend auto operator<=>(const DiskFile&, const DiskFile&) = default;
};

struct DiskTree {
    std::set<std::string> folders;
    std::map<std::string, DiskFile> files;
    friend auto operator<=>(const DiskTree&, const DiskTree&) = default;
};

class DiskModel {
public:
    static constexpr size_t kBlockSize = 4096;

    // Everything under root that tracked() accepts (by relative path) is on the disk as it
    // stands; attributes() gives a file's attributes by host path.
    DiskModel(std::filesystem::path root, std::function<bool(const std::string&)> tracked,
              std::function<uint32_t(const std::filesystem::path&)> attributes);

    // What the double did, by host path; untracked paths are ignored.
    void Created(const std::filesystem::path& host, bool folder);  // after a new name appeared
    void Removing(const std::filesystem::path& host);               // before
    void Renaming(const std::filesystem::path& from, const std::filesystem::path& to);  // before
    void AttributesSet(const std::filesystem::path& host, uint32_t attributes);
    void Wrote(const std::filesystem::path& host);    // data or time changed
    void Flushed(const std::filesystem::path& host);  // the file's data is on the disk
    void VolumeFlushed(const std::filesystem::path& host);  // names and data of its volume
    // A test's own set-up: the path (a file or folder, and the folders above it) is on the
    // disk as it stands; Forget drops whatever lies below a folder.
    void Adopt(const std::filesystem::path& host);
    void Forget(const std::filesystem::path& folder);

    size_t PendingNames() const { return journal_.size(); }
    bool PendingData() const { return !dirty_.empty(); }
    DiskTree After(const PowerLoss& loss) const;

private:
    struct Entry {
        uint64_t id = 0;
        bool folder = false;
        uint32_t attributes = 0;
    };
    using Names = std::map<std::string, Entry>;
    struct Change {
        enum Kind { Create, Remove, Rename, Attributes } kind;
        std::string path, to;
        Entry entry;
    };
    struct Data {
        std::string bytes;
        int64_t time = 0;
    };
    std::string Relative(const std::filesystem::path& host) const;
    static void Apply(Names& names, const Change& change);
    static std::string Volume(const std::string& relative);
    Data Current(uint64_t id) const;
    Data Read(const std::string& relative) const;
    DiskFile FileAfter(const Entry& entry, DataLoss loss) const;

    std::filesystem::path root_;
    std::function<bool(const std::string&)> tracked_;
    std::function<uint32_t(const std::filesystem::path&)> attributes_;
    uint64_t nextId_ = 1;
    Names now_;                          // as the system shows them
    Names durable_;                      // as of each volume's last flush
    std::vector<Change> journal_;        // since then, in order
    std::map<uint64_t, Data> flushed_;   // each file's data as of its last flush
    std::set<uint64_t> dirty_;           // written since
    std::map<uint64_t, Data> lastSeen_;  // a written file's data when it lost its last name
};

}  // namespace mendlet::test
