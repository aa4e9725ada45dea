#pragma once
// Words of a scenario step line. A word is a run of non-blank characters, a "quoted text" in
// which \r \n \t \\ \" and \xHH stand for those characters (other backslashes stay as they
// are), or a 'literal text' taken as it stands (for Windows paths with blanks).

#include <cctype>
#include <string>
#include <vector>

namespace e2e {

struct Word {
    std::string text;
    bool quoted = false;
};

inline int HexDigit(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// Splits a line; false with a reason when a quote is not closed or an escape is broken.
inline bool SplitWords(const std::string& line, std::vector<Word>& words, std::string& error) {
    words.clear();
    size_t i = 0;
    const size_t n = line.size();
    while (i < n) {
        while (i < n && (line[i] == ' ' || line[i] == '\t' || line[i] == '\r')) ++i;
        if (i >= n) break;
        if (line[i] == '#' && words.empty()) break;  // a comment line
        Word word;
        if (line[i] == '\'') {
            word.quoted = true;
            size_t end = line.find('\'', i + 1);
            if (end == std::string::npos) {
                error = "a quote is not closed";
                return false;
            }
            word.text = line.substr(i + 1, end - i - 1);
            i = end + 1;
        } else if (line[i] == '"') {
            word.quoted = true;
            ++i;
            bool closed = false;
            while (i < n) {
                char c = line[i];
                if (c == '"') {
                    closed = true;
                    ++i;
                    break;
                }
                if (c == '\\' && i + 1 < n) {
                    char e = line[i + 1];
                    switch (e) {
                    case 'r': word.text += '\r'; i += 2; continue;
                    case 'n': word.text += '\n'; i += 2; continue;
                    case 't': word.text += '\t'; i += 2; continue;
                    case '\\': word.text += '\\'; i += 2; continue;
                    case '"': word.text += '"'; i += 2; continue;
                    case 'x': {
                        int hi = i + 2 < n ? HexDigit(line[i + 2]) : -1;
                        int lo = i + 3 < n ? HexDigit(line[i + 3]) : -1;
                        if (hi < 0 || lo < 0) {
                            error = "\\x needs two hex digits";
                            return false;
                        }
                        word.text += static_cast<char>(hi * 16 + lo);
                        i += 4;
                        continue;
                    }
                    default: break;
                    }
                }
                word.text += c;
                ++i;
            }
            if (!closed) {
                error = "a quote is not closed";
                return false;
            }
        } else {
            while (i < n && line[i] != ' ' && line[i] != '\t' && line[i] != '\r') word.text += line[i++];
        }
        words.push_back(word);
    }
    return true;
}

// Shows a text on one line, with its control characters visible.
inline std::string Visible(const std::string& text, size_t limit = 400) {
    std::string out;
    for (char c : text) {
        if (out.size() >= limit) {
            out += "...";
            break;
        }
        auto u = static_cast<unsigned char>(c);
        if (c == '\r') out += "\\r";
        else if (c == '\n') out += "\\n";
        else if (c == '\t') out += "\\t";
        else if (c == '\\') out += "\\\\";
        else if (c == '"') out += "\\\"";
        else if (u < 0x20 || u == 0x7f) {
            static const char* hex = "0123456789abcdef";
            out += "\\x";
            out += hex[u >> 4];
            out += hex[u & 15];
        } else out += c;
    }
    return "\"" + out + "\"";
}

// Every line break (CR LF, lone CR, lone LF) as CR LF.
inline std::string CrLf(const std::string& text) {
    std::string out;
    for (size_t i = 0; i < text.size(); ++i) {
        char c = text[i];
        if (c == '\r') {
            out += "\r\n";
            if (i + 1 < text.size() && text[i + 1] == '\n') ++i;
        } else if (c == '\n') {
            out += "\r\n";
        } else {
            out += c;
        }
    }
    return out;
}

}  // namespace e2e
