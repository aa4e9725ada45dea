#include "pack/links.h"

#ifndef _WIN32  // the Win32 version is in links_win.cpp

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <utility>
#include <vector>

#include "pack/whole_files.h"

namespace fs = std::filesystem;

namespace mendlet::pack {
namespace {

class UniqueFd {
public:
    explicit UniqueFd(int fd) : fd_(fd) {}
    UniqueFd(const UniqueFd&) = delete;
    UniqueFd& operator=(const UniqueFd&) = delete;
    ~UniqueFd() {
        if (fd_ >= 0) close(fd_);
    }
    int Get() const { return fd_; }

private:
    int fd_;
};

std::string Reason(int code) { return std::error_code(code, std::generic_category()).message(); }

// Names are taken relative to the held descriptor of their folder, never as paths looked up again:
// whatever replaced a folder's name meanwhile, its handle still holds the folder that was checked.
class Walk {
public:
    Walk(bool remove, const OnChecked& onChecked, fs::path& link, std::string& error)
        : remove_(remove), onChecked_(onChecked), link_(link), error_(error) {}

    Outcome Root(const fs::path& folder) {
        const UniqueFd held(open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
        if (held.Get() < 0) return NotOpened(AT_FDCWD, folder.c_str(), folder, errno);
        if (onChecked_) onChecked_(folder);
        const Outcome outcome = Folder(held.Get(), folder);
        if (outcome != Outcome::Ok || !remove_) return outcome;
        return Remove(AT_FDCWD, folder.c_str(), folder, true);
    }

private:
    Outcome Folder(int folder, const fs::path& shown) {
        // Listed first: removing entries while a folder is read may skip some.
        std::vector<std::string> names;
        if (!List(folder, names)) return Fail("cannot list", shown, errno);
        for (const std::string& name : names) {
            const fs::path path = shown / name;
            struct stat status;
            if (fstatat(folder, name.c_str(), &status, AT_SYMLINK_NOFOLLOW) != 0) {
                if (errno == ENOENT) continue;  // gone already is as good as removed
                return Fail("cannot read", path, errno);
            }
            if (S_ISLNK(status.st_mode)) return Refuse(path);
            if (onChecked_) onChecked_(path);
            const bool isFolder = S_ISDIR(status.st_mode);
            if (isFolder) {
                // O_NOFOLLOW: a link made since the check is not entered.
                const UniqueFd held(openat(folder, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
                if (held.Get() < 0) {
                    if (errno == ENOENT) continue;
                    return NotOpened(folder, name.c_str(), path, errno);
                }
                const Outcome outcome = Folder(held.Get(), path);
                if (outcome != Outcome::Ok) return outcome;
            }
            if (remove_) {
                const Outcome outcome = Remove(folder, name.c_str(), path, isFolder);
                if (outcome != Outcome::Ok) return outcome;
            }
        }
        return Outcome::Ok;
    }

    // unlinkat removes a link made in place of a file as the link itself; one made in place of a
    // folder fails with ENOTDIR and is refused.
    Outcome Remove(int folder, const char* name, const fs::path& path, bool isFolder) {
        if (unlinkat(folder, name, isFolder ? AT_REMOVEDIR : 0) == 0 || errno == ENOENT) return Outcome::Ok;
        const int code = errno;
        if (code == ENOTDIR && IsLinkAt(folder, name)) return Refuse(path);
        return Fail("cannot remove", path, code);
    }

    // O_NOFOLLOW and O_DIRECTORY refuse a link with ENOTDIR or ELOOP, as they do anything else
    // that is no folder: which one it was decides the message.
    Outcome NotOpened(int folder, const char* name, const fs::path& path, int code) {
        if ((code == ENOTDIR || code == ELOOP) && IsLinkAt(folder, name)) return Refuse(path);
        return Fail("cannot list", path, code);
    }

    static bool IsLinkAt(int folder, const char* name) {
        struct stat status;
        return fstatat(folder, name, &status, AT_SYMLINK_NOFOLLOW) == 0 && S_ISLNK(status.st_mode);
    }

    // fdopendir takes the descriptor it is given, and a duplicate shares its position: a copy
    // of its own, read from the start.
    static bool List(int folder, std::vector<std::string>& names) {
        const int copy = fcntl(folder, F_DUPFD_CLOEXEC, 0);
        if (copy < 0) return false;
        DIR* dir = fdopendir(copy);
        if (dir == nullptr) {
            const int code = errno;
            close(copy);
            errno = code;
            return false;
        }
        rewinddir(dir);
        int code = 0;
        for (;;) {
            errno = 0;
            const dirent* entry = readdir(dir);
            if (entry == nullptr) {
                code = errno;
                break;
            }
            const std::string name = entry->d_name;
            if (name != "." && name != "..") names.push_back(name);
        }
        closedir(dir);
        errno = code;
        return code == 0;
    }

    Outcome Refuse(const fs::path& path) {
        link_ = path;
        error_ = Shown(path) + " is a symbolic link or junction";
        return Outcome::Refused;
    }

    Outcome Fail(const std::string& what, const fs::path& path, int code) {
        error_ = what + " " + Shown(path) + ": " + Reason(code);
        return Outcome::Failed;
    }

    bool remove_;
    const OnChecked& onChecked_;
    fs::path& link_;
    std::string& error_;
};

}  // namespace

bool IsLink(const fs::path& path, std::error_code& ec) { return fs::is_symlink(fs::symlink_status(path, ec)); }

bool FindLink(const fs::path& folder, fs::path& link, std::string& error) {
    link.clear();
    const Outcome outcome = Walk(false, {}, link, error).Root(folder);
    if (outcome == Outcome::Refused) error.clear();
    return outcome != Outcome::Failed;
}

Outcome RemoveWithoutLinks(const fs::path& folder, std::string& error, const OnChecked& onChecked) {
    fs::path link;
    return Walk(true, onChecked, link, error).Root(folder);
}

}  // namespace mendlet::pack

#endif
