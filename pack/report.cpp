#include "pack/report.h"

#include <unistd.h>

#include <algorithm>

namespace mendlet::pack {

ProgressLine::ProgressLine(std::FILE* stream)
    : stream_(stream), active_(isatty(fileno(stream)) != 0), start_(std::chrono::steady_clock::now()) {}

ProgressLine::~ProgressLine() {
    if (shown_) std::fputc('\n', stream_);
}

void ProgressLine::Update(size_t filesDone, size_t files, uint64_t bytesDone, uint64_t bytes, const std::string& name) {
    if (!active_) return;
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start_).count();
    const double rate = seconds > 0 ? static_cast<double>(bytesDone) / seconds : 0;
    const auto left = rate > 0 ? static_cast<long long>(static_cast<double>(bytes - bytesDone) / rate) : 0;
    std::fprintf(stream_, "\r%zu/%zu files  %s of %s  %s/s  %lld:%02lld left  %-24.24s", filesDone, files,
                 SizeText(bytesDone).c_str(), SizeText(bytes).c_str(), SizeText(static_cast<uint64_t>(rate)).c_str(),
                 left / 60, left % 60, name.c_str());
    std::fflush(stream_);
    shown_ = true;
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
        std::snprintf(line, sizeof line, "%-5s %-4c %-*s %12llu %12llu\n", file.Version.c_str(), file.Kind,
                      static_cast<int>(width), file.Name.c_str(), static_cast<unsigned long long>(file.NewSize),
                      static_cast<unsigned long long>(file.PadSize));
        table += line;
        newTotal += file.NewSize;
        padTotal += file.PadSize;
    }
    std::snprintf(line, sizeof line, "%-5s %-4s %-*s %12llu %12llu\n", "", "", static_cast<int>(width), "total",
                  static_cast<unsigned long long>(newTotal), static_cast<unsigned long long>(padTotal));
    table += line;
    return table;
}

}  // namespace mendlet::pack
