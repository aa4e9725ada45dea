#pragma once
// The steps of a scenario as the runner hands them over (scripts/e2e/scenario.py reads the
// scenario and writes them): each step as written, for the log, and its words, each marked
// when it was written "quoted" or 'literal'. Every field carries its length, so no text needs
// escaping:
//   step WORDS LENGTH LINE\n   then per word   plain LENGTH TEXT\n   or   quoted LENGTH TEXT\n

#include <istream>
#include <string>
#include <vector>

namespace e2e {

struct Word {
    std::string text;
    bool quoted = false;
};

struct Step {
    std::string line;
    std::vector<Word> words;
};

namespace detail {

// One field "TAG [COUNT] LENGTH TEXT\n"; false at the end of the input or when it is malformed.
inline bool ReadField(std::istream& in, std::string& tag, size_t* count, std::string& text) {
    size_t length = 0;
    if (!(in >> tag)) return false;
    if (count && !(in >> *count)) return false;
    if (!(in >> length) || in.get() != ' ') return false;
    text.assign(length, '\0');
    if (length && !in.read(text.data(), static_cast<std::streamsize>(length))) return false;
    return in.get() == '\n';
}

}  // namespace detail

// Reads every step; false with a reason when the file is not a steps file.
inline bool ReadSteps(std::istream& in, std::vector<Step>& steps, std::string& error) {
    steps.clear();
    std::string tag;
    for (;;) {
        Step step;
        size_t count = 0;
        if (in >> std::ws && in.peek() == std::char_traits<char>::eof()) return true;
        if (!detail::ReadField(in, tag, &count, step.line) || tag != "step") {
            error = "step " + std::to_string(steps.size() + 1) + " does not read";
            return false;
        }
        for (size_t i = 0; i < count; ++i) {
            Word word;
            if (!detail::ReadField(in, tag, nullptr, word.text) || (tag != "plain" && tag != "quoted")) {
                error = "word " + std::to_string(i + 1) + " of step " + std::to_string(steps.size() + 1) +
                        " does not read";
                return false;
            }
            word.quoted = tag == "quoted";
            step.words.push_back(std::move(word));
        }
        steps.push_back(std::move(step));
    }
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
