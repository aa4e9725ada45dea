#include "engine/game_check.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <numeric>
#include <string>
#include <system_error>
#include <thread>

#include "engine/progress.h"
#include "format/game_files.h"

namespace mendlet {

// Two files are checked at once, the largest first, so that the last to finish are small ones:
// hashing, not reading, is what a check of a cached game waits for, and a game is mostly files
// of a piece or less, which no split of one file could share between two cores. Only this
// thread touches the screens, the log and the state; the other opens and reads files alone,
// and its bytes reach the bar at this thread's next report.
std::vector<ListedFile> CheckGameFiles(RunContext& run, const std::vector<HashEntry>& files) {
    UpdateState& s = run.state;
    ProgressScreen& progress = run.screens.Progress();
    std::vector<size_t> order(files.size());
    std::iota(order.begin(), order.end(), size_t{0});
    std::stable_sort(order.begin(), order.end(), [&](size_t a, size_t b) { return files[a].Size > files[b].Size; });

    std::vector<ListedFile> found(files.size(), ListedFile::Missing);
    std::atomic<size_t> next{0};
    std::atomic<uint64_t> otherBytes{0};  // read by the other thread, not yet on the bar
    // Checks the next file not yet taken; false when none is left. A file not read to its end
    // still counts as checked.
    const auto checkNext = [&](FileHasher& hasher, const std::function<void(uint32_t)>& onBytes,
                               const std::function<void(const HashEntry&)>& onStart) {
        const size_t taken = next.fetch_add(1);
        if (taken >= order.size()) return false;
        const HashEntry& file = files[order[taken]];
        if (onStart) onStart(file);
        uint64_t read = 0;
        found[order[taken]] = CompareWithList(run, hasher, InstalledPath(s.InstallDir, file.Path), file.Size,
                                              file.Hash, [&](uint32_t bytes) {
                                                  read += bytes;
                                                  onBytes(bytes);
                                              });
        if (read < file.Size) onBytes(static_cast<uint32_t>(file.Size - read));
        return true;
    };

    std::mutex mutex;
    std::condition_variable otherDone;
    bool otherFinished = false;  // guarded by mutex
    std::thread other;
    try {
        other = std::thread([&] {
            FileHasher hasher;
            while (checkNext(hasher, [&](uint32_t bytes) { otherBytes.fetch_add(bytes); }, {})) {
            }
            std::lock_guard<std::mutex> lock(mutex);
            otherFinished = true;
            otherDone.notify_one();
        });
    } catch (const std::system_error&) {
        otherFinished = true;  // no thread to be had: this one checks every file
    }

    const auto report = [&](uint32_t own) {
        ReportProgress(run, own + static_cast<uint32_t>(otherBytes.exchange(0)));
    };
    FileHasher hasher;
    while (checkNext(hasher, report, [&](const HashEntry& file) {
        progress.SetFileLabel("Checking " + file.Path);
        progress.UpdateNow();
    })) {
    }
    // The screen stays alive while the other thread ends its last file.
    std::unique_lock<std::mutex> lock(mutex);
    while (!otherDone.wait_for(lock, std::chrono::milliseconds(100), [&] { return otherFinished; })) {
        lock.unlock();
        report(0);
        progress.UpdateNow();
        lock.lock();
    }
    lock.unlock();
    if (other.joinable()) other.join();
    report(0);
    return found;
}

}  // namespace mendlet
