#include "media/disc_drives.h"

#include "format/game_files.h"

#include <string>
#include <vector>

#include "format/medium_files.h"
#include "run/error_report.h"

namespace mendlet {
namespace {

constexpr uint32_t kDriveListBuffer = 1024;
// The list can grow between the call that names its size and the next one; give up after a
// few rounds rather than chase it.
constexpr int kDriveListAttempts = 4;
// Far more than 26 roots need; a larger demand is not believed.
constexpr uint32_t kDriveListLimit = 65536;

// The roots as the system lists them, or an empty list when it cannot be had.
std::vector<std::string> LogicalDriveRoots(SystemServices& os) {
    std::vector<char> buffer(kDriveListBuffer);
    for (int attempt = 0; attempt < kDriveListAttempts; ++attempt) {
        auto size = static_cast<uint32_t>(buffer.size());
        uint32_t n = os.LogicalDriveStrings(size, buffer.data());
        if (n == 0) return {};
        if (n >= size) {  // too small: n is the size needed, final zero included
            if (n > kDriveListLimit) return {};
            buffer.assign(n, '\0');
            continue;
        }
        std::vector<std::string> roots;
        uint32_t pos = 0;
        while (pos < n) {
            uint32_t end = pos;
            while (end < n && buffer[end] != '\0') ++end;
            if (end > pos) roots.emplace_back(buffer.data() + pos, end - pos);
            pos = end + 1;
        }
        return roots;
    }
    return {};
}

// A marker is only opened, never read: an empty one counts as well.
bool MarkerPresent(SystemServices& os, const std::string& path) {
    return os.OpenRead(path, ShareMode::Read) != nullptr;
}

}  // namespace

bool FindDiscDrives(RunContext& run) {
    UpdateState& s = run.state;
    s.Drives.fill(DiscDrive{});
    s.DiscDriveCount = 0;
    for (const std::string& root : LogicalDriveRoots(run.os)) {
        if (run.os.DriveTypeOf(root) != DriveType::CdRom) continue;
        if (s.DiscDriveCount == kMaxDiscDrives) return false;
        s.Drives[static_cast<size_t>(s.DiscDriveCount++)].Root = root;
    }
    return true;
}

bool SelectDiscDrive(RunContext& run, uint32_t disc) {
    UpdateState& s = run.state;
    bool found = false;
    // Every drive is probed, so the table describes all of them afterwards.
    for (int32_t i = 0; i < s.DiscDriveCount; ++i) {
        DiscDrive& drive = s.Drives[static_cast<size_t>(i)];
        drive.Present = 0;
        drive.DiscMask = 0;
        if (MarkerPresent(run.os, drive.Root + kDiscOneMarker)) {
            drive.Present = 1;
            drive.DiscMask = kDiscOne;
        }
        if (MarkerPresent(run.os, drive.Root + kDiscTwoMarker)) {
            drive.Present = 1;
            drive.DiscMask |= kDiscTwo;
        }
        if ((drive.DiscMask & disc) != 0) found = true;
    }
    for (int32_t i = 0; i < s.DiscDriveCount; ++i) {
        const DiscDrive& drive = s.Drives[static_cast<size_t>(i)];
        if ((drive.DiscMask & disc) != 0 && drive.Present != 0) {
            s.DiscRoot = drive.Root.substr(0, 3);
            break;
        }
    }
    return found;
}

uint32_t DiscOf(const std::string& targetName) { return IsDiscOneName(targetName) ? kDiscOne : kDiscTwo; }

bool WaitForDisc(RunContext& run, uint32_t disc) {
    for (;;) {
        if (SelectDiscDrive(run, disc)) return true;
        run.screens.Progress().ShowWaiting(true);
        MessageAnswer answer =
            run.screens.ShowMessage(run.FrontScreen(), "Please Insert Tamsel Quorridge CD# " + std::to_string(disc),
                                    "Insert CD", MessageIcon::Information, MessageButtons::OkCancel);
        run.screens.Progress().ShowWaiting(false);
        // The run may have been ended from outside while the prompt was open.
        if (run.Ending()) return false;
        if (answer == MessageAnswer::Cancel) {
            // Stopped here, the files already changed stay changed: the player hears so.
            if (run.state.ChangedFiles > 0) run.ReportError("The update was cancelled." + FailureOutcome(run.state, ""));
            return false;
        }
    }
}

}  // namespace mendlet
