#pragma once
// Recording screens for the unit tests. FakeStatus keeps the summary text with CR LF breaks
// and one colour per character, so span positions can be checked exactly. Message boxes are
// recorded and answered from a script (default: the first button).

#include <deque>
#include <functional>
#include <ostream>
#include <string>
#include <utility>
#include <vector>

#include "platform/screens.h"
#include "format/version.h"

namespace mendlet::test {

class FakeStatus : public StatusText {
public:
    std::string text;            // CR LF between lines
    std::vector<Rgb> colours;    // one per character of text
    std::vector<std::string> log;  // "append:...", "replace:5:...", "select:27,4", "colour"

    void AppendLine(const std::string& line) override;
    std::string ReadLine(int index) override;
    void ReplaceLine(int index, const std::string& line) override;
    void Select(int32_t start, int32_t length) override;
    void ColourSelection(Rgb colour) override;

    // The runs of characters in the given colour, as (start, length).
    std::vector<std::pair<int, int>> Runs(Rgb colour) const;

private:
    int32_t selStart_ = 0, selLength_ = 0;
};

class FakeSummary : public SummaryScreen {
public:
    std::string caption = std::string("Mendlet v") + kProgramVersion;
    bool enabled = true;
    FakeStatus status;
    std::vector<std::string> log;

    void SetCaption(const std::string& c) override { caption = c; log.push_back("caption:" + c); }
    void SetEnabled(bool e) override { enabled = e; log.push_back(e ? "enable" : "disable"); }
    StatusText& Status() override { return status; }
};

class FakeProgress : public ProgressScreen {
public:
    bool shown = false;
    bool okVisible = false;
    std::string caption = "Processing...";
    std::string fileLabel = "Analysing...";
    std::string elapsed = "Time elapsed: 00:00";
    std::string remaining = "Time remaining: 00:00";
    uint32_t position = 0;
    int updates = 0;
    int repaints = 0;
    std::vector<std::string> log;  // every call, in order

    void Show() override;
    void SetCaption(const std::string& c) override { caption = c; log.push_back("caption:" + c); }
    void SetFileLabel(const std::string& t) override { fileLabel = t; log.push_back("file:" + t); }
    void UpdateNow() override { ++updates; log.push_back("update"); }
    void SetProgress(uint32_t p) override { position = p; log.push_back("bar:" + std::to_string(p)); }
    void SetElapsedLabel(const std::string& t) override { elapsed = t; log.push_back("elapsed:" + t); }
    void SetRemainingLabel(const std::string& t) override { remaining = t; log.push_back("remaining:" + t); }
    void RepaintAll() override { ++repaints; log.push_back("repaint"); }
    void ShowOk() override { okVisible = true; log.push_back("ok"); }
};

struct ShownMessage {
    Owner owner;
    std::string text;
    std::string caption;
    MessageIcon icon;
    MessageButtons buttons;
    friend bool operator==(const ShownMessage&, const ShownMessage&) = default;
    // Failures show the text, not the bytes.
    friend void PrintTo(const ShownMessage& m, std::ostream* os) {
        *os << "{owner " << static_cast<int>(m.owner) << ", \"" << m.caption << "\": \"" << m.text << "\"}";
    }
};

class FakeScreens : public Screens {
public:
    FakeSummary summary;
    FakeProgress progress;
    int closes = 0;

    // Message boxes.
    std::vector<ShownMessage> messages;
    std::deque<MessageAnswer> answers;  // scripted answers, first to last
    std::function<void(const ShownMessage&)> onMessage;  // runs before the answer is taken

    // Web addresses the desktop's shell was asked to open; with shellOpensUrls false it cannot
    // be asked (OpenUrl returns false, the address still recorded).
    std::vector<std::pair<Owner, std::string>> urlsOpened;
    bool shellOpensUrls = true;

    // Another run of the program on the same machine: fresh screens before the same player,
    // whose boxes, answers and hook stay as they are.
    void NewRun() {
        summary = FakeSummary();
        progress = FakeProgress();
        closes = 0;
    }

    SummaryScreen& Summary() override { return summary; }
    ProgressScreen& Progress() override { return progress; }
    void CloseMainWindow() override { ++closes; }
    MessageAnswer ShowMessage(Owner owner, const std::string& text, const std::string& caption, MessageIcon icon,
                              MessageButtons buttons) override;
    bool OpenUrl(Owner owner, const std::string& url) override;
};

}  // namespace mendlet::test
