/*
 * Turns the state and results of a build into text: a live progress line, a table and a line of
 * counts. Callers hand the progress line new numbers, which are mostly just stored; a thread of
 * its own draws them every half second, so rate and time left keep moving even when no call comes.
 * One mutex covers the numbers, the width on screen and the writing while that thread runs. The
 * table and the counts are plain functions over the list of built files and share no state with
 * it.
 */
#include "pack/report.h"

#include <unistd.h>

#include <algorithm>
#include <cstring>

namespace mendlet::pack {

ProgressLine::ProgressLine(std::FILE* stream) : ProgressLine(stream, isatty(fileno(stream)) != 0) {}

// The thread starts in the constructor's body, when every member it uses is already constructed.
// Without a terminal no thread is started.
ProgressLine::ProgressLine(std::FILE* stream, bool terminal) : stream_(stream), active_(terminal) {
    if (active_) ticker_ = std::thread([this] { Tick(); });
}

ProgressLine::~ProgressLine() {
    {
        std::lock_guard lock(mutex_);
        done_ = true;
    }
    // Wakes the ticker at once; otherwise the destructor could wait up to half a second for it.
    wake_.notify_all();
    // Once the ticker has ended, the width and the stream can be used below without the lock.
    if (ticker_.joinable()) ticker_.join();
    if (shownWidth_ > 0) std::fputc('\n', stream_);
    std::fflush(stream_);
}

void ProgressLine::Tick() {
    std::unique_lock lock(mutex_);
    while (!done_) {
        // The wait gives up the mutex, so callers can store new numbers meanwhile. done_ is tested
        // again after it, so that nothing is drawn once the destructor has set it.
        wake_.wait_for(lock, std::chrono::milliseconds(500));
        if (!done_) DrawLocked();
    }
}

void ProgressLine::Comparing(size_t done, size_t total) {
    std::lock_guard lock(mutex_);
    compared_ = done, toCompare_ = total;
    // The first and last counts are drawn at once, as the phase may end before the ticker's next
    // turn.
    if (done == 0 || done == total) DrawLocked();
}

void ProgressLine::Building(size_t filesDone, size_t files, uint64_t bytesDone, uint64_t bytes, const std::string& name) {
    std::lock_guard lock(mutex_);
    if (!building_) start_ = std::chrono::steady_clock::now(), building_ = true;
    filesDone_ = filesDone, files_ = files, bytesDone_ = bytesDone, bytes_ = bytes, name_ = name;
    if (filesDone == files) DrawLocked();
}

void ProgressLine::Message(const std::string& text) {
    std::lock_guard lock(mutex_);
    // Padding an empty string to the old line's width blanks that line, so the message starts on a
    // clear one. The width then goes back to 0, as the line redrawn below the message has nothing
    // to cover.
    if (shownWidth_ > 0) std::fprintf(stream_, "\r%*s\r", static_cast<int>(shownWidth_), "");
    std::fprintf(stream_, "%s\n", text.c_str());
    shownWidth_ = 0;
    DrawLocked();
}

void ProgressLine::DrawLocked() {
    if (!active_ || (!building_ && toCompare_ == 0)) return;
    char line[160];
    if (!building_) {
        std::snprintf(line, sizeof line, "comparing %zu/%zu files with the discs", compared_, toCompare_);
    } else {
        const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start_).count();
        // During the first second the rate stays 0, which leaves the time as dashes and avoids
        // dividing by almost nothing.
        const double rate = seconds >= 1 ? static_cast<double>(bytesDone_) / seconds : 0;
        char left[32] = "--:-- left";
        if (rate > 0) {
            // With 100 MB in all and 40 MB done in 20 seconds, the rate is 2 MB/s and the other 60
            // MB need 30 seconds: "0:30 left". Minutes are not folded into hours, so 3700 seconds
            // show as "61:40 left". bytesDone_ must not exceed bytes_, or the unsigned difference
            // wraps.
            const auto s = static_cast<long long>(static_cast<double>(bytes_ - bytesDone_) / rate);
            std::snprintf(left, sizeof left, "%lld:%02lld left", s / 60, s % 60);
        }
        std::snprintf(line, sizeof line, "%zu/%zu files  %s of %s  %s/s  %s  %.24s", filesDone_, files_,
                      SizeText(bytesDone_).c_str(), SizeText(bytes_).c_str(),
                      SizeText(static_cast<uint64_t>(rate)).c_str(), left, name_.c_str());
    }
    // If the last line was 60 wide and this one is 52, 8 spaces follow it.
    const size_t width = std::strlen(line);
    // Spaces over what a longer line left, then back to the line's end.
    std::fprintf(stream_, "\r%s%*s", line, static_cast<int>(shownWidth_ > width ? shownWidth_ - width : 0), "");
    if (shownWidth_ > width) std::fprintf(stream_, "\r%s", line);
    shownWidth_ = width;
    std::fflush(stream_);
}

std::string SizeText(uint64_t bytes) {
    char text[32];
    if (bytes >= 10 * 1024 * 1024) std::snprintf(text, sizeof text, "%.1f MB", static_cast<double>(bytes) / (1024 * 1024));
    else if (bytes >= 10 * 1024) std::snprintf(text, sizeof text, "%.1f KB", static_cast<double>(bytes) / 1024);
    else std::snprintf(text, sizeof text, "%llu bytes", static_cast<unsigned long long>(bytes));
    return text;
}

std::string FormatTable(const std::vector<BuiltFile>& built) {
    size_t width = 4;
    for (const BuiltFile& file : built) width = std::max(width, file.Name.size());
    std::string table;
    char line[512];
    std::snprintf(line, sizeof line, "%-5s %-4s %-*s %12s %12s\n", "base", "kind", static_cast<int>(width), "file",
                  "new size", "PAD size");
    table += line;
    uint64_t newTotal = 0, padTotal = 0;
    for (const BuiltFile& file : built) {
        // The totals are the PAD files' and what they make.
        if (file.Kind == 0) {
            std::snprintf(line, sizeof line, "%-5s %-4s %-*s %12llu %12s\n", file.Version.c_str(), "-",
                          static_cast<int>(width), file.Name.c_str(), static_cast<unsigned long long>(file.NewSize),
                          "check only");
            table += line;
            continue;
        }
        std::snprintf(line, sizeof line, "%-5s %-4c %-*s %12llu %12llu\n", file.Version.c_str(), file.Kind,
                      static_cast<int>(width), file.Name.c_str(), static_cast<unsigned long long>(file.NewSize),
                      static_cast<unsigned long long>(file.PadSize));
        table += line;
        // Each row adds its own size, so a file built for two bases counts twice.
        newTotal += file.NewSize;
        padTotal += file.PadSize;
    }
    std::snprintf(line, sizeof line, "%-5s %-4s %-*s %12llu %12llu\n", "", "", static_cast<int>(width), "total",
                  static_cast<unsigned long long>(newTotal), static_cast<unsigned long long>(padTotal));
    table += line;
    return table;
}

}  // namespace mendlet::pack

namespace mendlet::pack {

// unchanged is the caller's count, printed as given. Kinds P, P, A and 0 with 40 unchanged give "P
// 2, A 1, D 0, unchanged 40, check only 1".
std::string KindCount(const std::vector<BuiltFile>& built, size_t unchanged) {
    size_t patched = 0, added = 0, deleted = 0, checkOnly = 0;
    for (const BuiltFile& file : built) {
        if (file.Kind == 'P') ++patched;
        else if (file.Kind == 'A') ++added;
        else if (file.Kind == 'D') ++deleted;
        else if (file.Kind == 0) ++checkOnly;
    }
    return "P " + std::to_string(patched) + ", A " + std::to_string(added) + ", D " + std::to_string(deleted) +
           ", unchanged " + std::to_string(unchanged) + ", check only " + std::to_string(checkOnly);
}

}  // namespace mendlet::pack
