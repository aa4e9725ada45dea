/*
 * Records what the program shows and plays the player's part in the tests. The status text is one
 * string with CR LF after each appended line, beside a vector holding one colour per character;
 * the methods that change the text change the colours with it, so that Runs can turn them into
 * spans. Message boxes and addresses go into lists, and answers come from the test's queue or from
 * the buttons' default.
 */
#include "support/fake_screens.h"

#include <gtest/gtest.h>

#include <algorithm>

namespace mendlet::test {

void FakeStatus::AppendLine(const std::string& line) {
    text += line + "\r\n";
    colours.resize(text.size(), kBlack);
    log.push_back("append:" + line);
}

// Counts lines from 0 by stepping over CR LF pairs. An index past the last line gives an empty
// string, which a caller cannot tell from an empty line.
std::string FakeStatus::ReadLine(int index) {
    size_t start = 0;
    for (int i = 0; i < index; ++i) {
        size_t br = text.find("\r\n", start);
        if (br == std::string::npos) return "";
        start = br + 2;
    }
    size_t end = text.find("\r\n", start);
    return text.substr(start, end == std::string::npos ? std::string::npos : end - start);
}

void FakeStatus::ReplaceLine(int index, const std::string& line) {
    log.push_back("replace:" + std::to_string(index) + ":" + line);
    size_t start = 0;
    for (int i = 0; i < index; ++i) {
        size_t br = text.find("\r\n", start);
        if (br == std::string::npos) return;  // no such line
        start = br + 2;
    }
    size_t end = text.find("\r\n", start);
    if (end == std::string::npos) end = text.size();
    text.replace(start, end - start, line);
    // The colours go by the old length and come back by the new one: the replaced line turns
    // black, and the text behind it keeps its colours though its positions move.
    colours.erase(colours.begin() + static_cast<long>(start), colours.begin() + static_cast<long>(end));
    colours.insert(colours.begin() + static_cast<long>(start), line.size(), kBlack);
}

void FakeStatus::Select(int32_t start, int32_t length) {
    selStart_ = start;
    selLength_ = length;
    log.push_back("select:" + std::to_string(start) + "," + std::to_string(length));
}

void FakeStatus::ColourSelection(Rgb colour) {
    log.push_back("colour");
    int32_t size = static_cast<int32_t>(colours.size());
    // Cut to the text that exists: start 8, length 5 over 10 characters colours 8 and 9.
    int32_t from = std::clamp(selStart_, 0, size), to = std::clamp(selStart_ + selLength_, 0, size);
    for (int32_t i = from; i < to; ++i) colours[static_cast<size_t>(i)] = colour;
}

std::vector<std::pair<int, int>> FakeStatus::Runs(Rgb colour) const {
    std::vector<std::pair<int, int>> runs;
    for (size_t i = 0; i < colours.size();) {
        if (!(colours[i] == colour)) { ++i; continue; }
        size_t j = i;
        while (j < colours.size() && colours[j] == colour) ++j;
        runs.emplace_back(static_cast<int>(i), static_cast<int>(j - i));
        i = j;
    }
    return runs;
}

void FakeProgress::Show() {
    shown = true;
    elapsed = "Time elapsed: 00:00";
    remaining = "Time remaining: 00:00";
    log.push_back("show");
}

MessageAnswer FakeScreens::ShowMessage(Owner owner, const std::string& text, const std::string& caption,
                                       MessageIcon icon, MessageButtons buttons) {
    ShownMessage shown{owner, text, caption, icon, buttons};
    messages.push_back(shown);
    if (onMessage) onMessage(shown);
    // Stops a loop that asks for ever: the test fails here and the answer is the declining one,
    // whatever is still in the queue.
    if (messages.size() > 10000) {
        ADD_FAILURE() << "more than 10000 message boxes; last: " << text;
        return buttons == MessageButtons::YesNo ? MessageAnswer::No : MessageAnswer::Cancel;
    }
    if (!answers.empty()) {
        MessageAnswer a = answers.front();
        answers.pop_front();
        return a;
    }
    return buttons == MessageButtons::YesNo ? MessageAnswer::Yes : MessageAnswer::Ok;
}

bool FakeScreens::OpenUrl(Owner owner, const std::string& url) {
    urlsOpened.emplace_back(owner, url);
    return shellOpensUrls;
}

}  // namespace mendlet::test
