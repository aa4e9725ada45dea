/*
 * Plays the part of Windows files, drives and registry for the unit tests, with files in a
 * temporary host folder and the registry in maps. HostPath turns a Windows path into a place under
 * root. Operations that tests can make fail go through Check, which counts the call and picks a
 * fault, before they look at the path's state and set the thread's last error. Open files are
 * registered with Opened and Closed, so that later opens meet sharing conflicts. Once
 * ModelPowerLoss has run, changes are also reported to a disk model, from which the state after a
 * power cut can be built and restored.
 */
#include "support/fake_system.h"

#include <sys/stat.h>
#include <sys/time.h>

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <fstream>
#include <sstream>

namespace fs = std::filesystem;

namespace mendlet::test {
namespace {

std::string Lower(std::string s) {
    for (char& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return s;
}

// Splits at both kinds of slash and drops empty parts, so "data\\\\a.txt" and "\\data/a.txt" both
// give "data" and "a.txt".
std::vector<std::string> Components(const std::string& path) {
    std::vector<std::string> parts;
    std::string part;
    for (char c : path) {
        if (c == '\\' || c == '/') {
            if (!part.empty()) parts.push_back(part);
            part.clear();
        } else {
            part += c;
        }
    }
    if (!part.empty()) parts.push_back(part);
    return parts;
}

bool Wildcard(const std::string& mask, const std::string& name) {
    // "*.*" takes names without a dot too, as on Windows; the loop below would ask for a '.' and
    // refuse "readme".
    if (mask == "*.*" || mask == "*") return true;
    // '*' and '?' only, without regard to case.
    size_t m = 0, n = 0, star = std::string::npos, mark = 0;
    // Only the last star is remembered. On a mismatch it takes one more character and the match
    // starts again behind it: with "*.txt" and "a.b.txt" the first '.' fits, 't' against 'b' does
    // not, so the star grows over ".b" until the second '.' fits.
    while (n < name.size()) {
        if (m < mask.size() && (mask[m] == '?' || std::tolower(static_cast<unsigned char>(mask[m])) ==
                                                     std::tolower(static_cast<unsigned char>(name[n])))) {
            ++m, ++n;
        } else if (m < mask.size() && mask[m] == '*') {
            star = m++, mark = n;
        } else if (star != std::string::npos) {
            m = star + 1, n = ++mark;
        } else {
            return false;
        }
    }
    while (m < mask.size() && mask[m] == '*') ++m;
    return m == mask.size();
}

// Every open file of the double; one the program created in a held folder can also take its
// target's place, and goes when closed before it did.
class FakeFile : public NewHeldFile {
public:
    // Takes over f and closes it in the destructor. host_ must stay declared before open_: members
    // are initialised in that order, and Opened needs the path already moved in.
    FakeFile(FakeSystem& os, std::FILE* f, fs::path host, bool sharedRead)
        : os_(os), f_(f), host_(std::move(host)), open_(os.Opened(host_, sharedRead)) {}
    ~FakeFile() override {
        if (stamp_) ApplyStamp();
        std::fclose(f_);
        if (stamp_) Utimes();  // fclose may flush after the stamp
        os_.Closed(open_);
        // A new file that did not take its target's place leaves nothing behind. By now it is
        // closed and out of the list of open files.
        if (!windowsPath_.empty() && !placed_) os_.Discard(windowsPath_, host_);
    }
    // Made by CreateHeldFile in the held game folder folder.
    void New(std::string windowsPath, fs::path folder) {
        windowsPath_ = std::move(windowsPath);
        folder_ = std::move(folder);
    }

    // Works once, and only for a file made by CreateHeldFile; a file from OpenRead or CreateAlways
    // has no windowsPath_ and is refused.
    bool TakePlaceOf(const std::string& target) override {
        if (windowsPath_.empty() || placed_) return Failed(kErrorAccessDenied);
        if (os_.Check(Op::Replace, windowsPath_) != Fault::None) return false;
        // Bytes still in the stdio buffer go out first, so that whoever opens the target after the
        // move finds them.
        std::fflush(f_);
        fs::path to;
        if (const uint32_t error = os_.TakePlace(host_, folder_, target, to); error != kErrorNone) return Failed(error);
        // Opens are listed by path, so the entry under the old name is exchanged for one under the
        // new. The stdio handle itself goes on through the rename, but host_ must follow, since
        // later stamps go by path.
        os_.Closed(open_);
        host_ = to;
        open_ = os_.Opened(host_, false);
        placed_ = true;
        return true;
    }

    bool Read(void* buffer, uint32_t size, uint32_t& got) override {
        got = 0;
        if (os_.Check(Op::Read, host_.string()) != Fault::None) return false;
        got = static_cast<uint32_t>(std::fread(buffer, 1, size, f_));
        return !std::ferror(f_);
    }
    bool Write(const void* buffer, uint32_t size, uint32_t& put) override {
        put = 0;
        Fault f = os_.Check(Op::Write, host_.string());
        if (f == Fault::Fail) return false;
        // A short write still returns true: of 5 bytes asked for, 2 are written and put is 2. The
        // caller learns of it only by comparing put with size.
        uint32_t want = f == Fault::Short ? size / 2 : size;
        put = static_cast<uint32_t>(std::fwrite(buffer, 1, want, f_));
        if (put > 0) os_.Wrote(host_);
        return put == want;
    }
    bool Flush() override {
        if (os_.Check(Op::Flush, host_.string()) != Fault::None) return false;
        if (std::fflush(f_) != 0) return false;
        os_.Flushed(host_);
        return true;
    }
    int64_t SeekFromStart(int64_t position) override {
        // Check comes first, so a seek to a negative position still counts as a Seek call.
        if (os_.Check(Op::Seek, host_.string()) != Fault::None || position < 0) return -1;
        if (std::fseek(f_, static_cast<long>(position), SEEK_SET) != 0) return -1;
        return std::ftell(f_);
    }
    int64_t SeekToEnd() override {
        if (os_.Check(Op::Seek, host_.string()) != Fault::None) return -1;
        if (std::fseek(f_, 0, SEEK_END) != 0) return -1;
        return std::ftell(f_);
    }
    bool SetLastWriteDosTime(uint32_t dosDateTime) override {
        if (os_.Check(Op::SetTime, host_.string()) != Fault::None) return false;
        auto seconds = DosToUnix(dosDateTime);
        if (!seconds) return false;
        // Kept as well as applied: writes after this would move the file's time, so the destructor
        // stamps it again.
        stamp_ = seconds;
        ApplyStamp();
        os_.Wrote(host_);
        return true;
    }

private:
    bool Failed(uint32_t code) {
        os_.SetLastError(code);
        return false;
    }
    void ApplyStamp() {
        std::fflush(f_);
        Utimes();
    }
    void Utimes() {
        // Sets access and modification time alike, in whole seconds. Call it only with stamp_ set,
        // as it is read without a test.
        struct timeval tv[2] = {{static_cast<time_t>(*stamp_), 0}, {static_cast<time_t>(*stamp_), 0}};
        ::utimes(host_.c_str(), tv);
    }
    FakeSystem& os_;
    std::FILE* f_;
    fs::path host_;
    // This very open, handed back to Closed; the same path may be open several times for shared
    // reading.
    FakeSystem::OpenFiles::iterator open_;
    std::optional<int64_t> stamp_;
    std::string windowsPath_;  // a new file's, until it took a place
    fs::path folder_;
    bool placed_ = false;
};

// An open key holds only its lower-case path and looks the key up again on each query or set, so
// it sees what tests change meanwhile, and reports kRegNotFound if the key has gone.
class FakeKey : public RegistryKey {
public:
    FakeKey(FakeSystem& os, std::string path) : os_(os), path_(std::move(path)) {}
    ~FakeKey() override { ++os_.keyCloses; }

    long QueryValue(const std::string& name, uint32_t& type, uint8_t* data, uint32_t& size) override {
        if (os_.Check(Op::RegQuery, name) != Fault::None) return kRegAccessDenied;
        auto key = os_.keys.find(path_);
        if (key == os_.keys.end()) return kRegNotFound;
        auto value = key->second.values.find(Lower(name));
        if (value == key->second.values.end()) return kRegNotFound;
        const auto& bytes = value->second.data;
        type = value->second.type;
        // Too small a buffer is left untouched and size tells what is needed: a value of 4 bytes
        // asked for with size 3 gives kRegMoreData and size 4. An exact fit succeeds.
        if (bytes.size() > size) {
            size = static_cast<uint32_t>(bytes.size());
            return kRegMoreData;
        }
        std::copy(bytes.begin(), bytes.end(), data);
        size = static_cast<uint32_t>(bytes.size());
        return kRegOk;
    }
    long SetValue(const std::string& name, uint32_t type, const uint8_t* data, uint32_t size) override {
        if (os_.Check(Op::RegSet, name) != Fault::None) return kRegAccessDenied;
        auto key = os_.keys.find(path_);
        if (key == os_.keys.end()) return kRegNotFound;
        auto& value = key->second.values[Lower(name)];
        value.name = name;
        value.type = type;
        value.data.assign(data, data + size);
        // Comes after the value is stored, because ValueSet copies it out of keys.
        os_.ValueSet(path_, Lower(name));
        return kRegOk;
    }
    long Flush() override {
        if (os_.Check(Op::RegFlush, path_) != Fault::None) return kRegAccessDenied;
        os_.KeyFlushed(path_);
        return kRegOk;
    }

private:
    FakeSystem& os_;
    std::string path_;
};

}  // namespace

FakeSystem::FakeSystem() {
    std::string pattern = (fs::temp_directory_path() / "mendlet-test-XXXXXX").string();
    std::vector<char> buffer(pattern.begin(), pattern.end());
    // mkdtemp needs a terminated string and writes the chosen name over the X's in place, hence
    // the vector rather than the string.
    buffer.push_back('\0');
    if (!::mkdtemp(buffer.data())) std::abort();
    root = fs::canonical(buffer.data());  // held folders are compared as the system resolves them
    fs::create_directories(root / "cwd");
}

FakeSystem::~FakeSystem() {
    // Errors are taken into ec, as an exception leaving a destructor would end the test program.
    std::error_code ec;
    fs::remove_all(root, ec);
}

// Maps "c:\\data\\a.txt" to root/C/data/a.txt, and a path without a drive letter to root/cwd, even
// when it begins with a slash. No current folder is kept per drive: "c:a.txt" is root/C/a.txt.
fs::path FakeSystem::HostPath(const std::string& windowsPath) const {
    std::string rest = windowsPath;
    fs::path host;
    if (rest.size() >= 2 && std::isalpha(static_cast<unsigned char>(rest[0])) && rest[1] == ':') {
        host = root / std::string(1, static_cast<char>(std::toupper(static_cast<unsigned char>(rest[0]))));
        rest = rest.substr(2);
    } else {
        host = root / "cwd";
    }
    for (const auto& part : Components(rest)) {
        if (part == ".") continue;
        if (part == "..") {
            // Going up stops at root, so no path leads out of the temporary folder by "..".
            if (host != root) host = host.parent_path();
            continue;
        }
        fs::path next = host / part;
        std::error_code ec;
        // The exact spelling wins; failing that, the folder is searched without regard to case, so
        // "update.TXT" finds Update.txt. With no match the name stays as given, which is how a new
        // file gets its spelling.
        if (!fs::exists(next, ec) && fs::is_directory(host, ec)) {
            for (const auto& entry : fs::directory_iterator(host, ec)) {
                if (Lower(entry.path().filename().string()) == Lower(part)) {
                    next = entry.path();
                    break;
                }
            }
        }
        host = next;
    }
    return host;
}

void FakeSystem::PutFile(const std::string& windowsPath, const std::string& bytes) {
    fs::path host = HostPath(windowsPath);
    fs::create_directories(host.parent_path());
    {
        // The block around this stream closes it, so the bytes are in the host file before the
        // disk model looks at it.
        std::ofstream out(host, std::ios::binary | std::ios::trunc);
        out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    }
    // What a test puts in place is reported with Adopt, unlike the program's own changes, which
    // are reported as Created, Wrote and so on.
    if (disk_) disk_->Adopt(host);
}

void FakeSystem::MakeDirs(const std::string& windowsPath) {
    fs::create_directories(HostPath(windowsPath));
    if (disk_) disk_->Adopt(HostPath(windowsPath));
}

// Does not go through Check, so a test can look at a file without adding to the call counts or
// meeting a fault. A missing file or a folder gives nullopt, an empty file an empty string.
std::optional<std::string> FakeSystem::FileBytes(const std::string& windowsPath) const {
    fs::path host = HostPath(windowsPath);
    std::error_code ec;
    if (!fs::is_regular_file(host, ec)) return std::nullopt;
    std::ifstream in(host, std::ios::binary);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
}

bool FakeSystem::Exists(const std::string& windowsPath) const {
    std::error_code ec;
    return fs::exists(HostPath(windowsPath), ec);
}

void FakeSystem::SetAttr(const std::string& windowsPath, uint32_t attributes) {
    // The directory bit is left out, since AttributesOf and ListDirectory take it from the host.
    // AttributeKey makes names joined by MakeHardLink share one entry.
    attributes_[AttributeKey(HostPath(windowsPath))] = attributes & ~kAttrDirectory;
    if (disk_) disk_->Adopt(HostPath(windowsPath));
}

std::optional<uint32_t> FakeSystem::LastWriteDos(const std::string& windowsPath) const {
    struct stat st {};
    if (::stat(HostPath(windowsPath).c_str(), &st) != 0) return std::nullopt;
    return UnixToDos(st.st_mtime);
}

std::vector<std::string> FakeSystem::FolderNames(const std::string& windowsPath) const {
    std::vector<std::string> names;
    std::error_code ec;
    for (const auto& entry : fs::directory_iterator(HostPath(windowsPath), ec))
        names.push_back(entry.path().filename().string());
    // The host lists entries in no set order; sorting lets tests compare whole lists.
    std::sort(names.begin(), names.end());
    return names;
}

// Kept by host path as it resolves now. For a file that does not exist yet, the lock holds only if
// the file is later made with the same spelling.
void FakeSystem::Lock(const std::string& windowsPath) { lockedPaths.insert(HostPath(windowsPath).string()); }

void FakeSystem::Unlock(const std::string& windowsPath) { lockedPaths.erase(HostPath(windowsPath).string()); }

// Sets the bit alone and makes no link on the host. HoldFolders and InGameFolder both look for it,
// so a folder marked after it was held is refused from then on.
void FakeSystem::MakeReparsePoint(const std::string& windowsPath) {
    attributes_[HostPath(windowsPath).string()] |= kAttrReparsePoint;
    if (disk_) disk_->Adopt(HostPath(windowsPath));
}

// Puts a link where a file or folder was, and returns false if that cannot be done: a folder that
// is held, or has a held one below it, cannot be replaced, nor can a file in use.
bool FakeSystem::MakeLink(const std::string& windowsPath, const std::string& target) {
    const fs::path host = HostPath(windowsPath);
    std::error_code ec;
    // The parent is resolved through links to match the canonical paths in heldFolders; the last
    // name is not, as it is the very thing to be replaced. The "/" below keeps a held "Game2" from
    // protecting "Game".
    const std::string self = (fs::weakly_canonical(host.parent_path(), ec) / host.filename()).string();
    for (const std::string& held : heldFolders)
        if (held == self || held.rfind(self + "/", 0) == 0) return false;
    // A file open without delete sharing cannot be removed: every open of the program's is one.
    if (InUse(host, true)) return false;
    // Asks about the name itself, not what a link there leads to, so an old link is removed and
    // its target left alone.
    const auto status = fs::symlink_status(host, ec);
    if (fs::is_directory(status)) {
        // A folder is moved aside with its contents, not deleted.
        fs::rename(host, host.string() + ".moved", ec);
    } else if (fs::exists(status)) {
        fs::remove(host, ec);
    }
    fs::create_symlink(HostPath(target), host, ec);
    return !ec;
}

void FakeSystem::MakeHardLink(const std::string& windowsPath, const std::string& target) {
    std::error_code ec;
    fs::create_hard_link(HostPath(target), HostPath(windowsPath), ec);
    // Points to the first name's key even when target is itself a hard link made here, so one
    // lookup in AttributeKey is enough.
    if (!ec) hardLinks_[HostPath(windowsPath).string()] = AttributeKey(HostPath(target));
}

void FakeSystem::AddKey(const std::string& path, bool writable) {
    auto& key = keys[Lower(path)];
    key.writable = writable;
    // What a test sets up counts as on disk at once and survives a power cut without a flush.
    // SetRaw does the same.
    KeyDurable(Lower(path));
}

void FakeSystem::SetString(const std::string& path, const std::string& name, const std::string& text) {
    std::vector<uint8_t> data(text.begin(), text.end());
    // The ending zero is part of the stored data, as for REG_SZ: "abc" takes 4 bytes.
    data.push_back(0);
    SetRaw(path, name, kRegSz, std::move(data));
}

void FakeSystem::SetRaw(const std::string& path, const std::string& name, uint32_t type, std::vector<uint8_t> data) {
    // Makes the key or the value if it is missing. Lookup goes by the lower-case name, while
    // value.name keeps the spelling given.
    auto& value = keys[Lower(path)].values[Lower(name)];
    value.name = name;
    value.type = type;
    value.data = std::move(data);
    KeyDurable(Lower(path));
}

const FakeSystem::RegValue* FakeSystem::Value(const std::string& path, const std::string& name) const {
    auto key = keys.find(Lower(path));
    if (key == keys.end()) return nullptr;
    auto value = key->second.values.find(Lower(name));
    return value == key->second.values.end() ? nullptr : &value->second;
}

std::optional<std::string> FakeSystem::StringValue(const std::string& path, const std::string& name) const {
    const RegValue* value = Value(path, name);
    if (!value) return std::nullopt;
    std::string text(value->data.begin(), value->data.end());
    // Cut at the first zero; data without one is returned whole, since find then gives npos.
    return text.substr(0, text.find('\0'));
}

void FakeSystem::AddDrive(char letter, DriveType type, int64_t freeBytes) {
    letter = static_cast<char>(std::toupper(static_cast<unsigned char>(letter)));
    drives.push_back({letter, type, freeBytes});
    // Gives the drive its root folder, so that files and folders can be made on it.
    fs::create_directories(root / std::string(1, letter));
}

void FakeSystem::ClearFolder(const std::string& windowsPath) {
    std::error_code ec;
    for (const auto& entry : fs::directory_iterator(HostPath(windowsPath), ec)) fs::remove_all(entry.path(), ec);
    if (disk_) disk_->Forget(HostPath(windowsPath));
}

// Counts from now, not from the start: after 4 reads, FailNth(Op::Read, 1) stores 5 and the next
// read fails.
void FakeSystem::FailNth(Op op, int n, Fault kind) { nthRules_.push_back({op, calls_[op] + n, kind}); }

// Leaves the call counts as they are, so Calls still gives totals since the start.
void FakeSystem::ClearFaults() {
    fault = nullptr;
    nthRules_.clear();
    faultError = kErrorAccessDenied;
}

int FakeSystem::Calls(Op op) const {
    std::lock_guard<std::recursive_mutex> lock(mutex_);
    auto it = calls_.find(op);
    return it == calls_.end() ? 0 : it->second;
}

// Kept per thread, as on Windows, so a failure in one worker does not show in another. A thread
// without any failure gets kErrorNone.
uint32_t FakeSystem::LastError() {
    std::lock_guard<std::recursive_mutex> lock(mutex_);
    const auto found = lastErrors_.find(std::this_thread::get_id());
    return found == lastErrors_.end() ? kErrorNone : found->second;
}

void FakeSystem::SetLastError(uint32_t code) {
    std::lock_guard<std::recursive_mutex> lock(mutex_);
    lastErrors_[std::this_thread::get_id()] = code;
}

// Decides the fate of one call. It is counted first, even when it then fails; a power cut comes
// before all else, then the test's fault hook, then the rules of FailNth. The mutex is recursive
// and held throughout, so the hook may itself call Calls or SetLastError.
Fault FakeSystem::Check(Op op, const std::string& subject) {
    std::lock_guard<std::recursive_mutex> lock(mutex_);
    int n = ++calls_[op];
    ++allCalls_;
    if (PowerOut()) {
        lastErrors_[std::this_thread::get_id()] = kErrorNotReady;
        return Fault::Fail;
    }
    Fault f = fault ? fault(op, subject) : Fault::None;
    // Rules apply only where the hook gave no fault, and the first that fits wins, since f is no
    // longer None after it.
    for (const auto& rule : nthRules_)
        if (f == Fault::None && rule.op == op && rule.n == n) f = rule.kind;
    // Only a full failure sets the last error; a short write leaves the old one in place.
    if (f == Fault::Fail) lastErrors_[std::this_thread::get_id()] = faultError;
    return f;
}

// Counts calls of every kind that pass through Check: after 10 of them, CutPowerAt(3) stores 13.
void FakeSystem::CutPowerAt(int n) { powerGoesAt_ = allCalls_ + n; }

// Every path under root but the folders of CD-ROM drives, whose discs lose nothing.
std::function<bool(const std::string&)> FakeSystem::TrackedPaths() const {
    std::set<std::string> cdRoms;
    for (const auto& d : drives)
        if (d.type == DriveType::CdRom) cdRoms.insert(std::string(1, d.letter));
    // The first part of a relative path is the drive folder: "D/setup/a.txt" gives "D". The set is
    // copied into the function, so a CD-ROM drive added later is not known to it.
    return [cdRoms](const std::string& relative) { return cdRoms.count(relative.substr(0, relative.find('/'))) == 0; };
}

// Starts the model from the present state, with all keys as they stand taken as durable. From here
// on a value the program sets waits in valueJournal_ until its key is flushed. Call it after the
// drives are added.
void FakeSystem::ModelPowerLoss() {
    disk_ = std::make_unique<DiskModel>(root, TrackedPaths(),
                                        [this](const fs::path& host) { return StoredAttributes(host); });
    durableKeys_ = keys;
    valueJournal_.clear();
}

void FakeSystem::KeyDurable(const std::string& key) {
    if (!disk_) return;
    durableKeys_[key] = keys[key];
    // Changes now durable must leave the journal. If a value was set to 1, then 2, then flushed,
    // replaying the first entry after a cut would put the 1 back over the 2.
    std::erase_if(valueJournal_, [&](const ValueChange& change) { return change.key == key; });
}

void FakeSystem::ValueSet(const std::string& key, const std::string& name) {
    // Copies the value as it is now, so that two sets of one name stay two steps, of which a power
    // cut may keep the first alone.
    if (disk_) valueJournal_.push_back({key, name, keys.at(key).values.at(name)});
}

void FakeSystem::KeyFlushed(const std::string& key) {
    // The count guards against KeyDurable making an empty key out of one that is gone.
    if (disk_ && keys.count(key)) KeyDurable(key);
}

// Builds what a restart would find: the model's tree, the durable keys, and the oldest valuesKept
// journal entries laid over them. Of three sets with valuesKept 2, the third is lost. With no
// model running, loss is ignored and the present state is returned.
FakeSystem::DiskImage FakeSystem::AfterPowerCut(const PowerLoss& loss) const {
    if (!disk_) return Image();
    DiskImage image{disk_->After(loss), durableKeys_};
    for (size_t i = 0; i < loss.valuesKept && i < valueJournal_.size(); ++i) {
        const ValueChange& change = valueJournal_[i];
        image.keys[change.key].values[change.name] = change.value;
    }
    return image;
}

FakeSystem::DiskImage FakeSystem::Image() const {
    // A model made on the spot, which has been told of no change, so this works whether or not
    // ModelPowerLoss was called.
    const DiskModel now(root, TrackedPaths(), [this](const fs::path& host) { return StoredAttributes(host); });
    return DiskImage{now.After({}), keys};
}

// Puts files, attributes and keys back to an image. Extra entries go first, then folders and files
// are rebuilt, and last the model starts anew from the result. Drives of CD-ROM type and symlinks
// are passed over.
void FakeSystem::Restore(const DiskImage& image) {
    const auto tracked = TrackedPaths();
    std::error_code ec;
    // What the image lacks goes; links are left alone, as the model leaves them.
    std::vector<fs::path> extra;
    for (auto it = fs::recursive_directory_iterator(root, ec); it != fs::recursive_directory_iterator(); ++it) {
        const std::string relative = it->path().lexically_relative(root).generic_string();
        if (!tracked(relative) || it->is_symlink(ec)) {
            it.disable_recursion_pending();
            continue;
        }
        // The kind must agree too: a file where the image has a folder of that name counts as
        // extra and makes room.
        const bool kept = it->is_directory(ec) ? image.tree.folders.count(relative) != 0
                                               : image.tree.files.count(relative) != 0;
        if (kept) continue;
        // Collected now and removed after the walk, so that no folder vanishes under the iterator.
        // Its contents need no visit, as remove_all takes them along.
        extra.push_back(it->path());
        it.disable_recursion_pending();
    }
    for (const fs::path& path : extra) {
        // Drops the attributes of the path and of all below it; the "/" keeps those of "data2"
        // when "data" goes.
        for (auto a = attributes_.begin(); a != attributes_.end();)
            a = a->first == path.string() || a->first.rfind(path.string() + "/", 0) == 0 ? attributes_.erase(a) : std::next(a);
        fs::remove_all(path, ec);
    }
    // Before the files, because an ofstream does not make missing folders.
    for (const std::string& folder : image.tree.folders) fs::create_directories(root / folder, ec);
    for (const auto& [relative, file] : image.tree.files) {
        const fs::path host = root / relative;
        std::ifstream in(host, std::ios::binary);
        std::stringstream now;
        now << in.rdbuf();
        // A missing file reads as empty, so without is_open an empty file in the image would look
        // already present and not be made.
        if (!in.is_open() || now.str() != file.bytes) {
            std::ofstream out(host, std::ios::binary | std::ios::trunc);
            out.write(file.bytes.data(), static_cast<std::streamsize>(file.bytes.size()));
        }
        // After the write, which would otherwise move the time.
        struct timeval tv[2] = {{static_cast<time_t>(file.time), 0}, {static_cast<time_t>(file.time), 0}};
        ::utimes(host.c_str(), tv);
        if (file.attributes != 0) attributes_[host.string()] = file.attributes;
        else attributes_.erase(host.string());
    }
    keys = image.keys;
    powerGoesAt_ = 0;
    // Last, so that the restored files and keys are the new starting point.
    ModelPowerLoss();
}

// The form used as key in a DiskImage: "c:\\Game\\a.txt" gives "C/Game/a.txt" if the host spells
// it so.
std::string FakeSystem::ImagePath(const std::string& windowsPath) const {
    return HostPath(windowsPath).lexically_relative(root).generic_string();
}

bool FakeSystem::Failed(uint32_t code) {
    SetLastError(code);
    return false;
}

uint32_t FakeSystem::StoredAttributes(const fs::path& host) const {
    auto it = attributes_.find(AttributeKey(host));
    return it == attributes_.end() ? 0 : it->second;
}

std::string FakeSystem::AttributeKey(const fs::path& host) const {
    auto it = hardLinks_.find(host.string());
    return it == hardLinks_.end() ? host.string() : it->second;
}

// Two opens can live side by side only when both share reading: an exclusive request meets any
// open file, and a shared one meets any that is not shared.
bool FakeSystem::InUse(const fs::path& host, bool sharedRead) const {
    std::lock_guard<std::recursive_mutex> lock(mutex_);
    const auto [first, last] = openFiles_.equal_range(host.string());
    for (auto it = first; it != last; ++it)
        if (!sharedRead || !it->second) return true;
    return false;
}

// Tells a missing name from a missing folder, as Windows does with its two codes.
uint32_t FakeSystem::MissingError(const fs::path& host) {
    std::error_code ec;
    return fs::is_directory(host.parent_path(), ec) ? kErrorFileNotFound : kErrorPathNotFound;
}

bool FakeSystem::ReadOnly(const fs::path& host) const { return (StoredAttributes(host) & kAttrReadOnly) != 0; }

bool FakeSystem::Locked(const fs::path& host) const { return lockedPaths.count(host.string()) != 0; }

// --- SystemServices ---

std::unique_ptr<RegistryKey> FakeSystem::OpenMachineKey(const std::string& path, RegAccess access, long& status) {
    if (Check(Op::RegOpen, path) != Fault::None) {
        status = kRegAccessDenied;
        return nullptr;
    }
    auto key = keys.find(Lower(path));
    if (key == keys.end()) {
        status = kRegNotFound;
        return nullptr;
    }
    // The writable flag matters only when setting is asked for; a key that is not writable can
    // still be opened for reading.
    if (access == RegAccess::SetValue && !key->second.writable) {
        status = kRegAccessDenied;
        return nullptr;
    }
    status = kRegOk;
    // Counted on success alone, to be matched against keyCloses, which each FakeKey raises when it
    // goes.
    ++keyOpens;
    return std::make_unique<FakeKey>(*this, Lower(path));
}

uint32_t FakeSystem::LogicalDriveStrings(uint32_t bufferLength, char* buffer) {
    ++driveListCalls;
    if (driveListFails) return 0;
    std::vector<char> letters;
    for (const auto& d : drives) letters.push_back(d.letter);
    std::sort(letters.begin(), letters.end());
    std::string list;
    for (char l : letters) {
        list += l;
        list += ":\\";
        list += '\0';
    }
    auto needed = static_cast<uint32_t>(list.size());  // without the final zero
    // Two meanings in one return value, as in the Windows call: drives C and D make 8 bytes, so a
    // buffer of 9 is filled and 8 returned, while a buffer of 8 stays untouched and 9 is returned.
    if (needed + 1 > bufferLength) return needed + 1;
    std::memcpy(buffer, list.data(), list.size());
    buffer[list.size()] = '\0';
    return needed;
}

DriveType FakeSystem::DriveTypeOf(const std::string& rootPath) {
    if (rootPath.empty()) return DriveType::NoRootDir;
    char letter = static_cast<char>(std::toupper(static_cast<unsigned char>(rootPath[0])));
    for (const auto& d : drives)
        if (d.letter == letter) return d.type;
    return DriveType::NoRootDir;
}

int64_t FakeSystem::FreeDiskBytes(int driveNumber) {
    // Numbers run from 1 for A, so C is 3. An unknown drive gives -1, which differs from 0 bytes
    // free.
    for (const auto& d : drives)
        if (d.letter - 'A' + 1 == driveNumber) return d.freeBytes;
    return -1;
}

uint32_t FakeSystem::AttributesOf(const std::string& path) {
    if (Check(Op::Attributes, path) != Fault::None) return kInvalidAttributes;
    fs::path host = HostPath(path);
    std::error_code ec;
    const uint32_t link = fs::is_symlink(host, ec) ? kAttrReparsePoint : 0;
    if (fs::is_directory(host, ec)) return kAttrDirectory | link | StoredAttributes(host);
    // A link to a file, or to nothing, shows the link bit alone. A link to a folder was caught
    // above and has both bits.
    if (link != 0) return link;
    if (fs::is_regular_file(host, ec)) {
        uint32_t a = StoredAttributes(host);
        // "Normal" stands for having no attributes, so it appears only in place of 0 and is
        // stripped again in SetAttributes.
        return a == 0 ? kAttrNormal : a;
    }
    return kInvalidAttributes;
}

bool FakeSystem::SetAttributes(const std::string& path, uint32_t attributes) {
    if (Check(Op::SetAttributes, path) != Fault::None) return false;
    std::error_code ec;
    fs::path host = fs::weakly_canonical(HostPath(path), ec);  // through links, as the system goes
    if (!fs::exists(host, ec)) return Failed(MissingError(host));
    attributes_[AttributeKey(host)] = attributes & ~(kAttrDirectory | kAttrNormal);
    if (disk_) disk_->AttributesSet(host, StoredAttributes(host));
    return true;
}

bool FakeSystem::MakeDirectory(const std::string& path) {
    if (Check(Op::MakeDirectory, path) != Fault::None) return false;
    fs::path host = HostPath(path);
    std::error_code ec;
    if (!fs::is_directory(host.parent_path(), ec)) return Failed(kErrorPathNotFound);
    // Looks at the name itself, so a link whose target is gone still blocks the new folder.
    if (fs::exists(fs::symlink_status(host, ec))) return Failed(kErrorAlreadyExists);
    if (!fs::create_directory(host, ec)) return Failed(kErrorAccessDenied);
    if (disk_) disk_->Created(host, true);
    return true;
}

bool FakeSystem::FileExists(const std::string& path) {
    if (Check(Op::Exists, path) != Fault::None) return false;
    std::error_code ec;
    const fs::path host = HostPath(path);
    // A link that leads nowhere counts as an existing file; a link to a folder does not.
    return fs::is_regular_file(host, ec) || (fs::is_symlink(host, ec) && !fs::is_directory(host, ec));
}

bool FakeSystem::ListDirectory(const std::string& pattern, std::vector<DirEntry>& entries) {
    entries.clear();
    if (Check(Op::List, pattern) != Fault::None) return false;
    // "data\\*.txt" splits into "data" and "*.txt". Without a slash the folder is "", which
    // HostPath takes as root/cwd.
    auto cut = pattern.find_last_of("\\/");
    std::string folder = cut == std::string::npos ? "" : pattern.substr(0, cut);
    std::string mask = cut == std::string::npos ? pattern : pattern.substr(cut + 1);
    fs::path host = HostPath(folder);
    std::error_code ec;
    if (!fs::is_directory(host, ec)) return false;
    for (const auto& entry : fs::directory_iterator(host, ec)) {
        std::string name = entry.path().filename().string();
        if (!Wildcard(mask, name)) continue;
        uint32_t a = StoredAttributes(entry.path());
        if (entry.is_symlink(ec)) a |= kAttrReparsePoint;
        // Follows links, so a link to a folder gets the directory bit beside the link bit set
        // above.
        if (entry.is_directory()) a |= kAttrDirectory;
        else if (a == 0) a = kAttrNormal;
        entries.push_back({name, a});
    }
    std::sort(entries.begin(), entries.end(),
              [](const DirEntry& a, const DirEntry& b) { return Lower(a.name) < Lower(b.name); });
    // No match counts as failure, as does a missing folder, so a caller cannot tell the two apart
    // by the result.
    return !entries.empty();
}

std::unique_ptr<FileStream> FakeSystem::OpenRead(const std::string& path, ShareMode share) {
    if (Check(Op::OpenRead, path) != Fault::None) return nullptr;
    fs::path host = HostPath(path);
    std::error_code ec;
    // Failed sets the last error, and the comma then makes nullptr the result. The order of these
    // tests decides the error: a locked file that is also in use gives lockError, not a sharing
    // violation.
    if (fs::is_directory(host, ec)) return Failed(kErrorAccessDenied), nullptr;
    if (!fs::is_regular_file(host, ec)) return Failed(MissingError(host)), nullptr;
    if (Locked(host)) return Failed(lockError), nullptr;
    const bool sharedRead = share == ShareMode::Read;
    if (InUse(host, sharedRead)) return Failed(kErrorSharingViolation), nullptr;
    std::FILE* f = std::fopen(host.c_str(), "rb");
    if (!f) return nullptr;
    return std::make_unique<FakeFile>(*this, f, host, sharedRead);
}

std::unique_ptr<FileStream> FakeSystem::CreateAlways(const std::string& path) {
    if (Check(Op::Create, path) != Fault::None) return nullptr;
    fs::path host = HostPath(path);
    std::error_code ec;
    if (fs::is_directory(host, ec) || ReadOnly(host)) return Failed(kErrorAccessDenied), nullptr;
    if (Locked(host)) return Failed(lockError), nullptr;
    if (InUse(host, false)) return Failed(kErrorSharingViolation), nullptr;
    // Asked before fopen, which makes the file and would have it exist in every case.
    const bool existed = fs::exists(host, ec);
    std::FILE* f = std::fopen(host.c_str(), "w+b");
    if (!f) return Failed(MissingError(host)), nullptr;
    if (disk_) existed ? disk_->Wrote(host) : disk_->Created(host, false);  // emptied, or a new name
    return std::make_unique<FakeFile>(*this, f, host, false);
}

namespace {

// Keeps folders held for as long as it lives, by entries in two containers of the FakeSystem,
// which must therefore outlive it. Both containers allow equal entries, so a folder held twice
// stays held until both holds are gone. Copying is barred because each copy would release the same
// entries.
class FakeFolderHold : public FolderHold {
public:
    FakeFolderHold(std::multiset<std::string>& held, std::multimap<std::string, fs::path>& game)
        : held_(held), game_(game) {}
    ~FakeFolderHold() override {
        // Erases through an iterator: erasing by value would also drop the entries of other holds
        // on this folder.
        for (const std::string& path : paths_) held_.erase(held_.find(path));
        for (const auto& entry : games_) {
            auto [first, last] = game_.equal_range(entry.first);
            for (auto it = first; it != last; ++it) {
                if (it->second == entry.second) {
                    game_.erase(it);
                    break;
                }
            }
        }
    }
    FakeFolderHold(const FakeFolderHold&) = delete;
    FakeFolderHold& operator=(const FakeFolderHold&) = delete;
    void Add(const std::string& path) {
        held_.insert(path);
        paths_.push_back(path);
    }
    void AddGame(const std::string& name, const fs::path& host) {
        game_.emplace(name, host);
        games_.emplace_back(name, host);
    }

private:
    std::multiset<std::string>& held_;
    std::multimap<std::string, fs::path>& game_;
    std::vector<std::string> paths_;
    std::vector<std::pair<std::string, fs::path>> games_;
};

// The name as the folder spells it, found without regard to case; as given when there is none.
fs::path EntryIn(const fs::path& folder, const std::string& name) {
    std::error_code ec;
    for (const auto& entry : fs::directory_iterator(folder, ec))
        if (Lower(entry.path().filename().string()) == Lower(name)) return entry.path();
    return folder / name;
}

// Splits at the last backslash only, and gives "" for a bare name. The result must match, apart
// from case, the text a game folder was held under, or InGameFolder will not find it.
std::string FolderOf(const std::string& windowsPath) {
    const size_t cut = windowsPath.find_last_of('\\');
    return cut == std::string::npos ? std::string() : windowsPath.substr(0, cut);
}

}  // namespace

// Holds all the folders or none: on the first refusal the local hold is destroyed and releases
// those already taken, while refused names the culprit. The folders above are taken before the
// game's.
std::unique_ptr<FolderHold> FakeSystem::HoldFolders(const FoldersToHold& folders, std::string& refused) {
    auto hold = std::make_unique<FakeFolderHold>(heldFolders, heldGame_);
    for (const auto* list : {&folders.above, &folders.game}) {
        for (const std::string& folder : *list) {
            const fs::path host = HostPath(folder);
            std::error_code ec;
            uint32_t error = kErrorNone;
            if (Check(Op::Hold, folder) != Fault::None) {
                // Check has already set the error, be it faultError or the one for a power cut, so
                // it is read back rather than chosen here.
                error = LastError();
            } else if (fs::is_symlink(host, ec) || (StoredAttributes(host) & kAttrReparsePoint) != 0) {
                error = kErrorLinkRefused;
            } else if (fs::exists(host, ec) && !fs::is_directory(host, ec)) {
                error = kErrorDirectory;
            } else if (!fs::is_directory(host, ec)) {
                error = MissingError(host);
            }
            if (error != kErrorNone) {
                refused = folder;
                return Failed(error), nullptr;
            }
            // Canonical, because MakeLink compares these strings with resolved paths.
            const fs::path held = fs::canonical(host, ec);
            hold->Add(held.string());
            // Game folders are also listed by their Windows name, the way InGameFolder finds them.
            // Files in a folder from the list above are thus refused by the held-file calls,
            // unless it is a game folder as well.
            if (list == &folders.game) hold->AddGame(Lower(folder), held);
        }
    }
    return hold;
}

uint32_t FakeSystem::InGameFolder(const std::string& windowsPath, fs::path& folder, fs::path& host) const {
    const auto found = heldGame_.find(Lower(FolderOf(windowsPath)));
    if (found == heldGame_.end()) return kErrorLinkRefused;
    // Made a link since it was held: what lies in it is no longer the game's.
    if (StoredAttributes(found->second) & kAttrReparsePoint) return kErrorLinkRefused;
    folder = found->second;
    // Looked up in the folder as it was held, not through HostPath, so a link put in the path
    // later does not lead elsewhere.
    host = EntryIn(folder, windowsPath.substr(windowsPath.find_last_of('\\') + 1));
    return kErrorNone;
}

uint32_t FakeSystem::HeldFile(const std::string& windowsPath, fs::path& host, bool onlyName) const {
    fs::path folder;
    if (const uint32_t error = InGameFolder(windowsPath, folder, host); error != kErrorNone) return error;
    std::error_code ec;
    if (fs::is_symlink(host, ec)) return kErrorLinkRefused;
    if (!fs::is_regular_file(host, ec)) return kErrorFileNotFound;
    // Attributes and times belong to the file, not the name, so changing them would reach its
    // other names. RemoveHeldFile passes false, as it takes away one name only.
    if (onlyName && fs::hard_link_count(host, ec) > 1) return kErrorLinkRefused;
    return kErrorNone;
}

std::unique_ptr<NewHeldFile> FakeSystem::CreateHeldFile(const std::string& path) {
    if (Check(Op::Create, path) != Fault::None) return nullptr;
    fs::path folder;
    fs::path host;
    if (const uint32_t error = InGameFolder(path, folder, host); error != kErrorNone) return Failed(error), nullptr;
    std::error_code ec;
    // Any entry of that name refuses, even a link to nothing: a held file must be new.
    if (fs::exists(fs::symlink_status(host, ec))) return Failed(kErrorFileExists), nullptr;
    std::FILE* f = std::fopen(host.c_str(), "wxb+");
    if (!f) return Failed(MissingError(host)), nullptr;
    if (disk_) disk_->Created(host, false);
    auto file = std::make_unique<FakeFile>(*this, f, host, false);
    // From here on the file counts as not yet placed, and is removed when closed unless
    // TakePlaceOf succeeds first.
    file->New(path, folder);
    return file;
}

uint32_t FakeSystem::TakePlace(const fs::path& from, const fs::path& folder, const std::string& target, fs::path& to) {
    fs::path targetFolder;
    if (const uint32_t error = InGameFolder(target, targetFolder, to); error != kErrorNone) return error;
    // The move must stay within the folder the file was made in; another held game folder is
    // refused as well.
    if (targetFolder != folder) return kErrorLinkRefused;
    std::error_code ec;
    // As on Windows: a file held open is not moved over, and the refusal is access denied.
    if (Locked(to) || InUse(to, false)) return kErrorAccessDenied;
    if (ReadOnly(to) || fs::is_directory(fs::symlink_status(to, ec))) return kErrorAccessDenied;
    // Reported while both names still stand as they were before the move.
    if (disk_) disk_->Renaming(from, to);
    fs::rename(from, to, ec);
    if (ec) return kErrorAccessDenied;
    // Read before the hardLinks_ entries go, because the lookup passes through them. The target's
    // own link entry must go too, or its new attributes would be looked up under another file's
    // key.
    const uint32_t attributes = StoredAttributes(from);
    hardLinks_.erase(to.string());  // the name is the moved file's now
    hardLinks_.erase(from.string());
    attributes_[to.string()] = attributes;
    attributes_.erase(from.string());
    return kErrorNone;
}

// Called from FakeFile's destructor, so a failure has no one to be returned to.
void FakeSystem::Discard(const std::string& windowsPath, const fs::path& host) {
    if (Check(Op::Remove, windowsPath) != Fault::None) return;  // the next run removes it
    if (disk_) disk_->Removing(host);
    attributes_.erase(host.string());
    std::error_code ec;
    fs::remove(host, ec);
}

bool FakeSystem::ClearHeldFileAttributes(const std::string& path) {
    if (Check(Op::SetAttributes, path) != Fault::None) return false;
    fs::path host;
    if (const uint32_t error = HeldFile(path, host, true); error != kErrorNone) return Failed(error);
    attributes_.erase(AttributeKey(host));
    if (disk_) disk_->AttributesSet(host, 0);
    return true;
}

bool FakeSystem::StampHeldFile(const std::string& path, uint32_t dosDateTime) {
    if (Check(Op::SetTime, path) != Fault::None) return false;
    fs::path host;
    if (const uint32_t error = HeldFile(path, host, true); error != kErrorNone) return Failed(error);
    const auto seconds = DosToUnix(dosDateTime);
    if (!seconds) return Failed(kErrorAccessDenied);
    struct stat st {};
    // A file already bearing this time, to the two seconds DOS can hold, is left alone and not
    // reported to the model as written.
    if (::stat(host.c_str(), &st) == 0 && UnixToDos(st.st_mtime) == dosDateTime) return true;
    if (disk_) disk_->Wrote(host);
    struct timeval tv[2] = {{static_cast<time_t>(*seconds), 0}, {static_cast<time_t>(*seconds), 0}};
    return ::utimes(host.c_str(), tv) == 0 || Failed(kErrorAccessDenied);
}

bool FakeSystem::RemoveHeldFile(const std::string& path) {
    if (Check(Op::Remove, path) != Fault::None) return false;
    fs::path host;
    if (const uint32_t error = HeldFile(path, host, false); error != kErrorNone) return Failed(error);
    std::error_code ec;
    // A read-only file is cleared first, and its attributes are every name's.
    if (ReadOnly(host) && fs::hard_link_count(host, ec) > 1) return Failed(kErrorLinkRefused);
    if (Locked(host)) return Failed(lockError);
    if (InUse(host, false)) return Failed(kErrorSharingViolation);
    if (disk_) disk_->Removing(host);
    // A name made by MakeHardLink loses only its own entry, and the attributes stay for the first
    // name. Otherwise they go with the file, so a later file of that name starts with none.
    if (hardLinks_.erase(host.string()) == 0) attributes_.erase(host.string());
    return fs::remove(host, ec);
}

// Returns the error as its result; kErrorNone means the file could be opened with no sharing at
// all.
uint32_t FakeSystem::ProbeExclusive(const std::string& path) {
    if (Check(Op::Probe, path) != Fault::None) return LastError();
    fs::path host = HostPath(path);
    fs::path folder;
    // In a held game folder the file is found through the hold, with its link tests; elsewhere the
    // plain path is used.
    if (heldGame_.count(Lower(FolderOf(path)))) {
        if (const uint32_t error = InGameFolder(path, folder, host); error != kErrorNone) return error;
    }
    std::error_code ec;
    if (!fs::is_regular_file(host, ec)) return MissingError(host);
    if (Locked(host)) return lockError;
    if (InUse(host, false)) return kErrorSharingViolation;
    return kErrorNone;
}

std::vector<std::string> FakeSystem::FileHolders(const std::string& path) {
    // Found by the exact text of the path: case and slashes must be as the test wrote them.
    auto it = holders.find(path);
    return it == holders.end() ? std::vector<std::string>{} : it->second;
}

bool FakeSystem::RemoveFile(const std::string& path) {
    if (Check(Op::Remove, path) != Fault::None) return false;
    fs::path host = HostPath(path);
    std::error_code ec;
    if (fs::is_directory(host, ec)) return Failed(kErrorAccessDenied);
    if (!fs::is_regular_file(host, ec)) return Failed(MissingError(host));
    // Refused here, while RemoveHeldFile removes a read-only file that has a single name.
    if (ReadOnly(host)) return Failed(kErrorAccessDenied);
    if (Locked(host)) return Failed(lockError);
    if (InUse(host, false)) return Failed(kErrorSharingViolation);
    if (disk_) disk_->Removing(host);
    if (hardLinks_.erase(host.string()) == 0) attributes_.erase(host.string());
    return fs::remove(host, ec);
}

uint32_t FakeSystem::TickCount() {
    // Scripted ticks are used up one per call, and the last one then stays: 100 and 250 give 100,
    // 250, 250.
    if (!ticks.empty()) {
        tick = ticks.front();
        ticks.pop_front();
    }
    return tick;
}

// Does not sleep; the wait is noted, and the hook lets a test change something during it.
void FakeSystem::Pause(uint32_t milliseconds) {
    pauses.push_back(milliseconds);
    if (onPause) onPause(milliseconds);
}

// Predictable here, so that tests can name what the program will create.
std::u16string FakeSystem::WideName(const std::string& name) {
    std::u16string wide;
    for (size_t i = 0; i < name.size();) {
        const auto byte = static_cast<unsigned char>(name[i]);
        // Without the UTF-8 code page each byte becomes one character of the same value; ASCII
        // goes this way in both cases.
        if (!utf8CodePage || byte < 0x80) {
            wide += static_cast<char16_t>(byte);
            ++i;
            continue;
        }
        // Two- and three-byte forms are enough for the names the tests use.
        const size_t length = byte >= 0xE0 && byte < 0xF0 ? 3 : byte >= 0xC2 && byte < 0xE0 ? 2 : 0;
        bool valid = length > 0 && i + length <= name.size();
        unsigned code = length == 3 ? byte & 0x0Fu : byte & 0x1Fu;
        for (size_t k = 1; valid && k < length; ++k) {
            const auto next = static_cast<unsigned char>(name[i + k]);
            valid = (next & 0xC0) == 0x80;
            // Each following byte adds six bits: C3 A9 gives (3 << 6) | 0x29, which is 0xE9.
            code = (code << 6) | (next & 0x3Fu);
        }
        // A bad sequence costs one byte and gives one U+FFFD, then reading resumes at the next
        // byte. A four-byte form therefore gives four of them.
        wide += valid ? static_cast<char16_t>(code) : u'\uFFFD';
        i += valid ? length : 1;
    }
    return wide;
}

bool FakeSystem::FlushVolume(const std::string& path) {
    if (Check(Op::FlushVolume, path) != Fault::None) return false;
    if (disk_) disk_->VolumeFlushed(HostPath(path));
    return true;
}

// A fixed sequence from a counter, so runs repeat exactly. The multiplier is odd, so different
// counts give different values.
uint64_t FakeSystem::RandomBits() { return ++random_ * 0x9E3779B97F4A7C15ull; }

// Fixed wording, whatever language the host uses, so tests can compare whole messages; other codes
// give their number.
std::string FakeSystem::ErrorText(uint32_t code) {
    switch (code) {
        case kErrorFileNotFound: return "The system cannot find the file specified.";
        case kErrorAccessDenied: return "Access is denied.";
        case kErrorSharingViolation:
            return "The process cannot access the file because it is being used by another process.";
        case kErrorLockViolation:
            return "The process cannot access the file because another process has locked a portion of the file.";
        case kErrorDiskFull: return "There is not enough space on the disk.";
        case kErrorNotReady: return "The device is not ready.";
        default: return "Error " + std::to_string(code) + ".";
    }
}

}  // namespace mendlet::test
