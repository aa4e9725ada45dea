#pragma once
// Every operating-system operation the logic uses. The Win32 build implements it with the
// real API (Win32SystemServices, system_services_win.h); the unit tests use a double over real
// files. Message boxes and web pages belong to the screens (screens.h).
// Method names deliberately avoid the Win32 names, which <windows.h> turns into macros.

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "platform/file_stream.h"

namespace mendlet {

enum class DriveType { Unknown, NoRootDir, Removable, Fixed, Remote, CdRom, RamDisk };

enum class RegAccess { Read, SetValue };

// File attribute bits, as Windows defines them.
constexpr uint32_t kAttrReadOnly = 0x01;
constexpr uint32_t kAttrHidden = 0x02;
constexpr uint32_t kAttrSystem = 0x04;
constexpr uint32_t kAttrDirectory = 0x10;
constexpr uint32_t kAttrArchive = 0x20;
constexpr uint32_t kAttrNormal = 0x80;
constexpr uint32_t kAttrReparsePoint = 0x400;  // a junction or symbolic link
constexpr uint32_t kInvalidAttributes = 0xFFFFFFFFu;

// System error codes the logic tells apart, as Windows numbers them.
constexpr uint32_t kErrorNone = 0;
constexpr uint32_t kErrorFileNotFound = 2;
constexpr uint32_t kErrorAccessDenied = 5;
constexpr uint32_t kErrorSharingViolation = 32;  // another program has the file open
constexpr uint32_t kErrorLockViolation = 33;     // another program has locked part of it
constexpr uint32_t kErrorFileExists = 80;
constexpr uint32_t kErrorDiskFull = 112;
// ERROR_REPARSE_POINT_ENCOUNTERED: refused, the file is a link or does not lie in a held folder.
constexpr uint32_t kErrorLinkRefused = 4395;

// Registry value types and the status codes the logic looks at.
constexpr uint32_t kRegSz = 1;
constexpr uint32_t kRegDword = 4;
constexpr long kRegOk = 0;
constexpr long kRegNotFound = 2;
constexpr long kRegAccessDenied = 5;
constexpr long kRegMoreData = 234;

// An open key under HKEY_LOCAL_MACHINE; closed when destroyed.
class RegistryKey {
public:
    virtual ~RegistryKey() = default;
    // size: in, the buffer's size; out, the data's size. Returns kRegOk or an error code.
    virtual long QueryValue(const std::string& name, uint32_t& type, uint8_t* data, uint32_t& size) = 0;
    virtual long SetValue(const std::string& name, uint32_t type, const uint8_t* data, uint32_t size) = 0;
    // Puts the key's values on the disk. Returns kRegOk or an error code.
    virtual long Flush() = 0;
};

// Folders kept open, so that no one can rename, move or replace them, until this is destroyed.
class FolderHold {
public:
    virtual ~FolderHold() = default;
};

// What a hold keeps: the folders above the game, held only so that none of them can be renamed
// or replaced, then the game's own folders, the only ones whose files the program changes.
struct FoldersToHold {
    std::vector<std::string> above;
    std::vector<std::string> game;
};

// A file of the program's own, created in a held game folder under a name of its own and open
// from its creation until it is destroyed: no one else can open, move or remove it meanwhile.
// Destroyed before it took its target's place, it is removed.
class NewHeldFile : public FileStream {
public:
    // Takes the place of target, a name in the same folder: renamed through its handle, relative
    // to the held folder's handle, replacing what is there (a link itself, never followed).
    // Fails with kErrorLinkRefused, renaming nothing, when the folder has become a link since it
    // was held, and after the rename when the file's path no longer lies in that folder: then
    // nothing more is done with it.
    virtual bool TakePlaceOf(const std::string& target) = 0;
};

struct DirEntry {
    std::string name;  // long file name
    uint32_t attributes = 0;
};

class SystemServices {
public:
    virtual ~SystemServices() = default;

    // Registry: a key under HKEY_LOCAL_MACHINE, always in the 32-bit view where the game's
    // installer wrote it. Null with status set when the open fails.
    virtual std::unique_ptr<RegistryKey> OpenMachineKey(const std::string& path, RegAccess access,
                                                        long& status) = 0;

    // Drives. LogicalDriveStrings behaves as GetLogicalDriveStringsA: the characters written,
    // without the final zero; the size needed when the buffer is too small; 0 on failure.
    virtual uint32_t LogicalDriveStrings(uint32_t bufferLength, char* buffer) = 0;
    virtual DriveType DriveTypeOf(const std::string& root) = 0;
    // Free bytes of drive number 1 = A, 2 = B, 3 = C, ...; -1 when it cannot be told.
    virtual int64_t FreeDiskBytes(int driveNumber) = 0;

    // Files and folders. Relative paths are taken from the current folder.
    virtual uint32_t AttributesOf(const std::string& path) = 0;  // kInvalidAttributes if absent
    virtual bool SetAttributes(const std::string& path, uint32_t attributes) = 0;
    virtual bool MakeDirectory(const std::string& path) = 0;
    // True when a file (not a folder) exists at path.
    virtual bool FileExists(const std::string& path) = 0;
    // Entries matching a pattern such as "data\CD_1.0\*.*", in the platform's order, with their
    // attributes; "." and ".." left out. False when nothing matches or the folder is missing.
    virtual bool ListDirectory(const std::string& pattern, std::vector<DirEntry>& entries) = 0;
    virtual std::unique_ptr<FileStream> OpenRead(const std::string& path, ShareMode share) = 0;
    // Read and write access, no sharing; an existing file is replaced by an empty one.
    virtual std::unique_ptr<FileStream> CreateAlways(const std::string& path) = 0;

    // Opens the folders in order, above first, each without following a link, and keeps them open
    // without letting others delete or rename them until the hold is destroyed. Null when one
    // cannot be held: refused names it, and LastError is kErrorLinkRefused when it is a link.
    virtual std::unique_ptr<FolderHold> HoldFolders(const FoldersToHold& folders, std::string& refused) = 0;
    // Files directly in a held game folder. Each operation opens the bare name relative to the
    // folder's held handle, never following a link, and acts through that handle: no path into
    // the game is looked up again once its folder is held. It fails with kErrorLinkRefused when
    // the file is a link or has other names (but for the removal of a writable file, which
    // takes only the name in the game), when its folder is not a held game folder, or when
    // that folder has become a link since it was held.
    // Read and write access, no sharing; fails when anything exists at path already, so that
    // nothing planted there is ever written through.
    virtual std::unique_ptr<NewHeldFile> CreateHeldFile(const std::string& path) = 0;
    // Sets the attributes to normal.
    virtual bool ClearHeldFileAttributes(const std::string& path) = 0;
    // Gives the file this last-write time (an MS-DOS date and time, local time), unless it has
    // it already: then nothing is written.
    virtual bool StampHeldFile(const std::string& path, uint32_t dosDateTime) = 0;
    // Removes the file, read-only or not.
    virtual bool RemoveHeldFile(const std::string& path) = 0;
    // Whether an existing file could be opened for writing with no sharing: kErrorNone, or the
    // system's error code (kErrorSharingViolation while another program holds it open). Opened
    // relative to its held folder where it lies in one.
    virtual uint32_t ProbeExclusive(const std::string& path) = 0;
    // The programs that hold a file open, by name, where the system can tell; empty otherwise.
    virtual std::vector<std::string> FileHolders(const std::string& path) = 0;
    virtual bool RemoveFile(const std::string& path) = 0;

    // Puts the file system's own records of the volume that holds path on the disk: the
    // renames and deletions made so far, not only the files' data. Needs administrator rights.
    virtual bool FlushVolume(const std::string& path) = 0;

    virtual uint32_t TickCount() = 0;
    // Waits, without taking input, before an operation is tried again.
    virtual void Pause(uint32_t milliseconds) = 0;
    // Unpredictable bits from the system, for names that others must not guess.
    virtual uint64_t RandomBits() = 0;

    // A name as the system reads it from the ANSI functions: converted through the active code
    // page (UTF-16 code units), so that a check sees what the file system will be given.
    virtual std::u16string WideName(const std::string& name) = 0;

    // Why the last failed operation failed: the system's error code, and its text.
    virtual uint32_t LastError() = 0;
    virtual std::string ErrorText(uint32_t code) = 0;
};

}  // namespace mendlet
