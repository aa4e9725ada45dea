#include "patchset/patch_set.h"

#include <memory>
#include <utility>
#include <vector>

#include "format/hashes.h"
#include "format/pad_format.h"
#include "platform/exact_read.h"
#include "platform/memory_stream.h"
#include "run/error_report.h"

namespace mendlet {

int64_t InstalledSize(RunContext& run, const std::string& targetName) {
    auto file = run.os.OpenRead(InstalledPath(run.state.InstallDir, targetName), ShareMode::None);
    if (!file) return 0;
    const int64_t size = file->SeekToEnd();
    return size < 0 ? 0 : size;  // a size that cannot be told counts like a file that is not there
}

namespace {

constexpr uint32_t kChunk = 1u << 16;
// PAD files that end within the first read are kept in memory, up to this much in all; the
// others stay open. Under Wine every file held open costs a file descriptor of the host (some
// 20,000 at most), while a game's PAD files are mostly a few kilobytes.
constexpr uint64_t kPadMemoryBudget = uint64_t{64} << 20;

enum class PadScan { Ok, Unreadable, ShortHeader };

// The header from the file's first bytes and, when asked, the hash of the whole file from the
// same pass: the header filed is the one whose bytes were hashed. whole: the file's bytes, when
// it ends within the first read.
PadScan ScanPad(FileStream& pad, bool hashed, PadHeader& header, std::string& hash, std::vector<uint8_t>& whole) {
    std::vector<uint8_t> chunk(kChunk);
    uint32_t got = 0;
    if (!ReadUpTo(pad, chunk.data(), kChunk, got)) return PadScan::Unreadable;
    MemoryStream first(std::vector<uint8_t>(chunk.begin(), chunk.begin() + got));
    if (ReadPadHeaderFields(first, header) != PadRead::Ok) return PadScan::ShortHeader;
    if (got < kChunk) whole = first.Take();
    if (!hashed) return PadScan::Ok;
    Blake2b digest;
    digest.Update(chunk.data(), got);
    while (got == kChunk) {
        if (!ReadUpTo(pad, chunk.data(), kChunk, got)) return PadScan::Unreadable;
        digest.Update(chunk.data(), got);
    }
    hash = digest.FinalHex();
    return PadScan::Ok;
}

}  // namespace

bool ReadPadHeader(RunContext& run, const std::string& path) {
    PadHeader header;
    std::string hash;
    std::vector<uint8_t> whole;
    // Kept open, with neither write nor delete shared, until the record is applied, or kept in
    // memory as read: the bytes applied are the bytes checked.
    std::shared_ptr<FileStream> pad = run.os.OpenRead(path, ShareMode::None);
    if (!pad) run.LogFailure("open", path);
    const PadScan scan = pad ? ScanPad(*pad, run.state.Hashes.has_value(), header, hash, whole) : PadScan::Unreadable;
    if (pad && scan != PadScan::Ok) {
        if (scan == PadScan::Unreadable) run.LogFailure("read", path);
        else run.Log("damaged: " + path + ": ends inside its header");
        // A file too short for its header would be filed with made-up fields: refuse it as one
        // that cannot be opened.
        pad.reset();
    }
    // Left out, the file's game file would never be rebuilt, and the record would still say
    // the update is applied.
    if (!pad) {
        run.Fail("Error opening file: " + path + kNoChangesDone);
        return false;
    }
    if (header.Kind != kKindAll && header.Kind != kKindPatch && header.Kind != kKindDelete) {
        run.Log("damaged: " + path + ": kind byte " + std::to_string(header.Kind) + ", not A, P or D");
        run.Fail("Error reading file: " + path + kNoChangesDone);
        return false;
    }
    const std::string name = header.TargetName();
    switch (CheckGameFileName(run.os, name, run.state.InstallDir)) {
        case GameFileName::Safe: break;
        case GameFileName::Unsafe:
            run.Fail("Invalid file name in PAD file: " + path);
            return false;
        case GameFileName::TooLong:
            // Refused before anything changes, not when the file is half built.
            run.Fail("File name too long: " + InstalledPath(run.state.InstallDir, name));
            return false;
    }
    PatchList& list = IsDiscOneName(name) ? run.state.DiscOneList : run.state.DiscTwoList;
    PatchRecord record{path, name, header.TargetSize, header.Kind, header.FileTime};
    if (!whole.empty() && run.state.PadBytesInMemory + whole.size() <= kPadMemoryBudget) {
        run.state.PadBytesInMemory += whole.size();
        pad = std::make_shared<MemoryStream>(std::move(whole));
    }
    record.Pad = std::move(pad);
    record.PadHash = std::move(hash);
    list.push_back(std::move(record));
    return true;
}

void ScanPatchSet(RunContext& run) {
    const std::string& version = run.state.InstalledVersion;
    const std::string folder = PadFolderFor(version);
    if (folder.empty()) {
        run.Fail("Your CD's contain an unknown version of the game.\nVersion: " + version);
        return;
    }

    std::vector<DirEntry> entries;
    if (!run.os.ListDirectory(folder + "*.*", entries)) return;  // missing or empty: nothing to do
    for (const DirEntry& entry : entries) {
        if (entry.attributes & (kAttrDirectory | kAttrHidden | kAttrSystem)) continue;
        const std::string path = folder + entry.name;
        if (!ReadPadHeader(run, path)) return;  // the run is ending: nothing more is read
    }
}

}  // namespace mendlet
