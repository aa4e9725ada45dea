/*
 * Checks the old copies on the inserted disc against the size and fingerprint in their patch
 * records, and ends the check at the first one that does not match. The records are scanned once
 * to see whether the disc is needed at all, then again, after the wait for it, to open and compare
 * the files. Failures are logged and reported here, so a caller only has to stop on false.
 */
#include "engine/disc_check.h"

#include <set>
#include <string>

#include "format/game_files.h"
#include "format/hashes.h"
#include "format/pad_format.h"
#include "media/disc_drives.h"
#include "run/error_report.h"

namespace mendlet {

bool CheckDiscSources(RunContext& run, const PatchList& records, uint32_t disc) {
    // Only the old copies this run reads from the disc.
    const auto fromDisc = [](const PatchRecord& record) {
        return record.Kind == kKindPatch && !record.SourceFingerprint.empty() && record.Source == OldCopySource::Disc;
    };
    bool any = false;
    for (const PatchRecord& record : records) any = any || fromDisc(record);
    if (!any) return true;
    if (!WaitForDisc(run, disc)) return false;

    UpdateState& s = run.state;
    std::set<std::string> checked;
    for (const PatchRecord& record : records) {
        if (!fromDisc(record)) continue;
        const std::string path = DiscPath(s.DiscRoot, record.TargetName);
        // Names are compared in lower case, so two records for the same old copy read it once; the
        // later record's own size and fingerprint are then not looked at.
        if (!checked.insert(LowerName(path)).second) continue;
        auto file = run.os.OpenRead(path, ShareMode::Read);
        if (!file) {
            run.LogFailure("open", path);
            run.ReportError("Error opening file: " + path + FailureOutcome(s, kNoChangesDone));
            return false;
        }
        const int64_t size = file->SeekToEnd();
        std::string fingerprint;
        // A failed seek gives a negative size, which must be ruled out before the cast makes it a
        // huge number. The size comes first because it is cheap: the file is read for its
        // fingerprint only when the size is right.
        const bool same = size >= 0 && static_cast<uint64_t>(size) == record.SourceSize &&
                          FingerprintFile(*file, record.SourceSize, fingerprint) && fingerprint == record.SourceFingerprint;
        if (!same) {
            run.Log("wrong disc: " + path + ": size " + std::to_string(size) + " or fingerprint differs from the list");
            run.ReportError("The disc in drive " + s.DiscRoot + " is not the one this update was made for, or it is damaged:\n" +
                            path + FailureOutcome(s, kNoChangesDone));
            return false;
        }
    }
    run.Log("disc " + std::to_string(disc) + ": " + std::to_string(checked.size()) + " old copies verified");
    return true;
}

}  // namespace mendlet
