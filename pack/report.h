#pragma once
// What the tool prints: a progress line on a terminal, and the table of the built files.

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "pack/build.h"

namespace mendlet::pack {

// One line, rewritten after every file: files done of all, bytes, rate, time left. Prints
// nothing when the stream is not a terminal.
class ProgressLine {
public:
    explicit ProgressLine(std::FILE* stream);
    ~ProgressLine();
    void Update(size_t filesDone, size_t files, uint64_t bytesDone, uint64_t bytes, const std::string& name);

private:
    std::FILE* stream_;
    bool active_;
    bool shown_ = false;
    std::chrono::steady_clock::time_point start_;
};

// Each file, its kind, new size and PAD size, with a total line.
std::string FormatTable(const std::vector<BuiltFile>& built);

// "1.5 MB", "312 KB", "12 bytes".
std::string SizeText(uint64_t bytes);

}  // namespace mendlet::pack
