#pragma once
// What the tool prints: a progress line on a terminal, the table of the built files, and the
// count of kinds.

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <cstdio>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "pack/build.h"

namespace mendlet::pack {

// One line, rewritten in place: first the comparing phase, then files done of all, bytes
// across all files, rate and time left (measured from the first PAD file on). It is redrawn
// twice a second, also while one large file is at work, and blanks what a longer line left.
// Prints nothing when the stream is not a terminal, but for Message.
class ProgressLine {
public:
    explicit ProgressLine(std::FILE* stream);
    ProgressLine(std::FILE* stream, bool terminal);
    ~ProgressLine();
    ProgressLine(const ProgressLine&) = delete;
    ProgressLine& operator=(const ProgressLine&) = delete;

    void Comparing(size_t done, size_t total);
    void Building(size_t filesDone, size_t files, uint64_t bytesDone, uint64_t bytes, const std::string& name);
    // A line of its own above the progress line, on a terminal or not.
    void Message(const std::string& text);

private:
    void DrawLocked();
    void Tick();

    std::FILE* stream_;
    bool active_;
    std::mutex mutex_;
    std::condition_variable wake_;
    bool done_ = false;
    size_t shownWidth_ = 0;
    bool building_ = false;
    size_t compared_ = 0, toCompare_ = 0, filesDone_ = 0, files_ = 0;
    uint64_t bytesDone_ = 0, bytes_ = 0;
    std::string name_;
    std::chrono::steady_clock::time_point start_;
    std::thread ticker_;
};

// Each file, its kind, new size and PAD size, with a total line of the PAD files; a file a base
// can only check shows "-" and "check only".
std::string FormatTable(const std::vector<BuiltFile>& built);

// "P 3, A 1, D 1, unchanged 40, check only 0": the PAD files by kind, the new files equal to
// their old copies, and the files that can be checked but not repaired, over all bases.
std::string KindCount(const std::vector<BuiltFile>& built, size_t unchanged);

// "1.5 MB", "312 KB", "12 bytes".
std::string SizeText(uint64_t bytes);

}  // namespace mendlet::pack
