#include "pack/links.h"

#include <windows.h>

#include <cstddef>
#include <vector>

#include "pack/whole_files.h"
#include "platform/folder_handle_win.h"
#include "platform/unique_handle_win.h"

namespace fs = std::filesystem;

namespace mendlet::pack {
namespace {

std::string Reason(DWORD code) {
    return std::error_code(static_cast<int>(code), std::system_category()).message();
}

bool NotFound(DWORD code) { return code == ERROR_FILE_NOT_FOUND || code == ERROR_PATH_NOT_FOUND; }

bool AttributesOf(HANDLE file, DWORD& attributes) {
    FILE_BASIC_INFO info{};
    if (!GetFileInformationByHandleEx(file, FileBasicInfo, &info, sizeof info)) return false;
    attributes = info.FileAttributes;
    return true;
}

struct Listed {
    std::wstring Name;
    DWORD Attributes;
};

// The entries of an open folder, from its handle: its path may name another folder by now.
bool List(HANDLE folder, std::vector<Listed>& entries) {
    std::vector<LONGLONG> buffer(64 * 1024 / sizeof(LONGLONG));  // aligned as the records need
    const auto bytes = static_cast<DWORD>(buffer.size() * sizeof(LONGLONG));
    for (FILE_INFO_BY_HANDLE_CLASS kind = FileIdBothDirectoryRestartInfo;; kind = FileIdBothDirectoryInfo) {
        if (!GetFileInformationByHandleEx(folder, kind, buffer.data(), bytes)) {
            if (GetLastError() != ERROR_NO_MORE_FILES) return false;
            SetLastError(ERROR_SUCCESS);
            return true;
        }
        const auto* record = reinterpret_cast<const std::byte*>(buffer.data());
        for (;;) {
            const auto* info = reinterpret_cast<const FILE_ID_BOTH_DIR_INFO*>(record);
            const std::wstring name(info->FileName, info->FileNameLength / sizeof(wchar_t));
            if (name != L"." && name != L"..")
                entries.push_back({name, info->FileAttributes});
            if (info->NextEntryOffset == 0) break;
            record += info->NextEntryOffset;
        }
    }
}

// Each entry is opened relative to its folder's handle, the link itself rather than its target,
// judged by the attributes of that handle, and removed through it. While the walk holds an
// entry, others cannot rename it (no delete sharing), so what was judged is what goes.
class Walk {
public:
    Walk(bool remove, const OnChecked& onChecked, fs::path& link, std::string& error)
        : remove_(remove), onChecked_(onChecked), link_(link), error_(error) {}

    Outcome Root(const fs::path& folder) {
        const UniqueFile held(CreateFileW(folder.c_str(), Access(true), Sharing(), nullptr, OPEN_EXISTING,
                                          FILE_FLAG_BACKUP_SEMANTICS | FILE_FLAG_OPEN_REPARSE_POINT, nullptr));
        if (!held) return Fail("cannot list", folder, GetLastError());
        // Looked up by path once more, after the open, only to refuse more (Wine, below).
        const DWORD seen = GetFileAttributesW(folder.c_str());
        return Entry(held.get(), folder, seen == INVALID_FILE_ATTRIBUTES ? 0 : seen, true);
    }

private:
    ACCESS_MASK Access(bool folder) const {
        ACCESS_MASK access = FILE_READ_ATTRIBUTES;
        if (folder) access |= FILE_LIST_DIRECTORY | FILE_TRAVERSE;
        if (remove_) access |= DELETE | FILE_WRITE_ATTRIBUTES;
        return access;
    }

    // Removing holds each entry against renaming; checking disturbs nobody.
    ULONG Sharing() const { return FILE_SHARE_READ | FILE_SHARE_WRITE | (remove_ ? 0 : FILE_SHARE_DELETE); }

    // The listing's kind can be out of date: a name opened the wrong way is tried the other way.
    UniqueFile Open(HANDLE folder, const Listed& entry) const {
        auto open = [&](bool asFolder) {
            return asFolder ? OpenFolderInFolder(folder, entry.Name, Access(true))
                            : OpenInFolder(folder, entry.Name, Access(false), Sharing(), FILE_OPEN);
        };
        const bool listedFolder = (entry.Attributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
        UniqueFile held = open(listedFolder);
        if (held) return held;
        const DWORD first = GetLastError();
        if (NotFound(first)) return held;
        held = open(!listedFolder);
        if (!held) SetLastError(first);
        return held;
    }

    // seen: the entry's attributes as its folder's listing showed them. Wine opens a host's
    // symbolic link as its target even when told not to, and shows it as a reparse point only
    // there; on Windows the handle's own attributes decide.
    Outcome Entry(HANDLE held, const fs::path& path, DWORD seen, bool mustBeFolder) {
        DWORD attributes = 0;
        if (!AttributesOf(held, attributes)) return Fail("cannot read", path, GetLastError());
        if (((attributes | seen) & FILE_ATTRIBUTE_REPARSE_POINT) != 0) {
            link_ = path;
            error_ = Shown(path) + " is a symbolic link or junction";
            return Outcome::Refused;
        }
        const bool isFolder = (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
        if (mustBeFolder && !isFolder) return Fail("cannot list", path, ERROR_DIRECTORY);
        if (onChecked_) onChecked_(path);
        if (isFolder) {
            const Outcome outcome = Folder(held, path);
            if (outcome != Outcome::Ok) return outcome;
        }
        if (!remove_) return Outcome::Ok;
        // Read-only refuses deletion, of a folder too.
        if ((attributes & FILE_ATTRIBUTE_READONLY) != 0) {
            FILE_BASIC_INFO info{};  // times left at zero: unchanged
            info.FileAttributes = attributes & ~static_cast<DWORD>(FILE_ATTRIBUTE_READONLY);
            if (info.FileAttributes == 0) info.FileAttributes = FILE_ATTRIBUTE_NORMAL;
            if (!SetFileInformationByHandle(held, FileBasicInfo, &info, sizeof info))
                return Fail("cannot remove", path, GetLastError());
        }
        if (!RemoveByHandle(held)) return Fail("cannot remove", path, GetLastError());
        return Outcome::Ok;
    }

    // Each entry's handle is closed before the next: a folder goes only once what it held is
    // gone, and that is when the last handle of each is closed.
    Outcome Folder(HANDLE folder, const fs::path& shown) {
        // Listed first: removing entries while a folder is read may skip some.
        std::vector<Listed> entries;
        if (!List(folder, entries)) return Fail("cannot list", shown, GetLastError());
        for (const Listed& entry : entries) {
            const fs::path path = shown / entry.Name;
            const UniqueFile held = Open(folder, entry);
            if (!held) {
                const DWORD code = GetLastError();
                if (NotFound(code)) continue;  // gone already is as good as removed
                return Fail(remove_ ? "cannot remove" : "cannot read", path, code);
            }
            const Outcome outcome = Entry(held.get(), path, entry.Attributes, false);
            if (outcome != Outcome::Ok) return outcome;
        }
        return Outcome::Ok;
    }

    Outcome Fail(const std::string& what, const fs::path& path, DWORD code) {
        error_ = what + " " + Shown(path) + ": " + Reason(code);
        return Outcome::Failed;
    }

    bool remove_;
    const OnChecked& onChecked_;
    fs::path& link_;
    std::string& error_;
};

}  // namespace

// GetFileAttributesW reports the link's own attributes: it does not follow reparse points.
bool IsLink(const fs::path& path, std::error_code& ec) {
    const DWORD attributes = ::GetFileAttributesW(path.c_str());
    if (attributes == INVALID_FILE_ATTRIBUTES) {
        ec.assign(static_cast<int>(::GetLastError()), std::system_category());
        return false;
    }
    ec.clear();
    return (attributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0;
}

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
