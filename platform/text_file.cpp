/*
 * Reads a text file whole through SystemServices and splits or rewrites text by its line ends.
 * Reading gives either the complete content or an empty string with the reason, never a part.
 */
#include "platform/text_file.h"

#include "platform/exact_read.h"

namespace mendlet {

WholeRead ReadWholeFile(SystemServices& os, const std::string& path, ShareMode share, size_t limit, std::string& text) {
    text.clear();
    auto file = os.OpenRead(path, share);
    if (!file) return WholeRead::Unreadable;
    // To the end the reads find, not to a size told up front, and no further than the limit.
    char buffer[65536];
    for (;;) {
        uint32_t got = 0;
        if (!ReadUpTo(*file, buffer, sizeof buffer, got)) {
            text.clear();
            return WholeRead::Unreadable;
        }
        // text never holds more than limit, so the subtraction cannot wrap; with a limit of 100, a
        // file of 100 bytes passes and one of 101 is refused.
        if (got > limit - text.size()) {
            text.clear();
            return WholeRead::TooLarge;
        }
        text.append(buffer, got);
        // A block that is not full marks the end; a file of exactly 65536 bytes takes a second
        // pass, which gets 0.
        if (got < sizeof buffer) return WholeRead::Read;
    }
}

std::vector<std::string> SplitLines(const std::string& text) {
    std::vector<std::string> lines;
    std::string line;
    bool open = false;  // a line has started and not yet ended
    for (size_t i = 0; i < text.size(); ++i) {
        char c = text[i];
        if (c == '\r' || c == '\n') {
            lines.push_back(line);
            line.clear();
            open = false;
            // Steps over the LF of a pair, so "a\r\n\nb" gives "a", "" and "b".
            if (c == '\r' && i + 1 < text.size() && text[i + 1] == '\n') ++i;
        } else {
            line += c;
            open = true;
        }
    }
    if (open) lines.push_back(line);
    return lines;
}

std::string ToCrLf(const std::string& text) {
    std::string out;
    out.reserve(text.size() + text.size() / 16);
    for (size_t i = 0; i < text.size(); ++i) {
        char c = text[i];
        if (c == '\r' || c == '\n') {
            out += "\r\n";
            if (c == '\r' && i + 1 < text.size() && text[i + 1] == '\n') ++i;
        } else {
            out += c;
        }
    }
    return out;
}

}  // namespace mendlet
