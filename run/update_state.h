#pragma once
// Everything the stages of one run hand to each other. One instance per run, reached through
// the run context; nothing in it is reset during the run.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "format/hash_list.h"

#include "run/disc_drive.h"
#include "run/patch_record.h"

namespace mendlet {

struct UpdateState {
    // Installation record.
    std::string InstallDir;
    std::string InstalledVersion;
    std::string InstalledLanguage;
    std::string InstalledPatch;

    // Manifest.
    std::string FromVersion;
    std::string UpdateLanguage;
    std::string ToVersion = " - Error -";

    // The publisher's public key (minisign's base64 line) when this program was built with one:
    // then only a medium whose hash list it signed is applied.
    std::string PublisherKey;

    // The medium's control files, each read once before the notice is shown and checked
    // against the hash list: what is shown and parsed is what was checked. Empty when the
    // file cannot be read; its reader reports that as before.
    std::optional<std::string> ManifestText;
    std::optional<std::string> NoticeText;
    // The medium's hash list, when it has one.
    std::optional<HashList> Hashes;

    // Patch set.
    PatchList DiscOneList;
    PatchList DiscTwoList;
    uint64_t PadBytesInMemory = 0;  // of the PAD files the records keep in memory
    int64_t SizeDelta = 0;
    std::vector<HighlightSpan> PendingSpans;  // emptied by each ApplyHighlights

    // Disc media.
    DiscDriveTable Drives{};
    int32_t DiscDriveCount = 0;
    std::string DiscRoot;

    // Game files replaced or removed so far in this run: once there is one, a failure leaves
    // the update incomplete rather than undone.
    uint32_t ChangedFiles = 0;

    // Progress.
    uint32_t TotalBytes = 0;
    uint32_t DoneBytes = 0;
    uint32_t ElapsedMinutes = 0;
    uint32_t ElapsedSeconds = 0;
    uint32_t RemainingMinutes = 0;
    uint32_t RemainingSeconds = 0;
    uint32_t LastRefreshTick = 0;  // 0: timing has not started
    uint32_t RefreshInterval = 1000;
};

}  // namespace mendlet
