#pragma once
// The few screen operations the stages and flows need, message boxes and web pages included.
// ui/ implements them on real windows; the unit tests record them.

#include <cstdint>
#include <string>

namespace mendlet {

// Who owns a message box: the application itself (the error report) or one of the screens.
enum class Owner { Application, Form1, Form2, Form3 };
enum class MessageIcon { Error, Warning, Information, Question };
enum class MessageButtons { Ok, OkCancel, YesNo, RetryCancel };
enum class MessageAnswer { Ok, Cancel, Yes, No, Retry };

struct Rgb {
    uint8_t red = 0, green = 0, blue = 0;
    friend bool operator==(const Rgb&, const Rgb&) = default;
};
constexpr Rgb kNavy{0, 0, 128};
constexpr Rgb kBlack{0, 0, 0};

// The summary text control (Status) of the summary screen. Positions count every line
// break as two characters (CR LF), whatever the control counts internally.
class StatusText {
public:
    virtual ~StatusText() = default;
    // Appends the text and a line break.
    virtual void AppendLine(const std::string& text) = 0;
    // The line with that index, without its line break.
    virtual std::string ReadLine(int index) = 0;
    // Replaces the text of an existing line, keeping the break after it. The index just past
    // the last appended line names the empty line after the final break.
    virtual void ReplaceLine(int index, const std::string& text) = 0;
    virtual void Select(int32_t start, int32_t length) = 0;
    virtual void ColourSelection(Rgb colour) = 0;
};

// Form1.
class SummaryScreen {
public:
    virtual ~SummaryScreen() = default;
    virtual void SetCaption(const std::string& caption) = 0;
    virtual void SetEnabled(bool enabled) = 0;
    virtual StatusText& Status() = 0;
};

// Form2.
class ProgressScreen {
public:
    virtual ~ProgressScreen() = default;
    // Shows the screen; its activation puts both time labels to 00:00.
    virtual void Show() = 0;
    virtual void SetCaption(const std::string& caption) = 0;
    virtual void SetFileLabel(const std::string& text) = 0;
    // Draws whatever is waiting to be drawn, at once.
    virtual void UpdateNow() = 0;
    virtual void SetProgress(uint32_t position) = 0;  // 0..100; more shows a full bar
    virtual void SetElapsedLabel(const std::string& text) = 0;
    virtual void SetRemainingLabel(const std::string& text) = 0;
    // Invalidates the whole screen and draws it at once.
    virtual void RepaintAll() = 0;
    virtual void ShowOk() = 0;
    // Moments when the taskbar button shows more than the bar: the run waits for the player
    // (a disc, a file in use), or a failure ends it. Screens without a taskbar ignore them.
    virtual void ShowWaiting(bool waiting) { (void)waiting; }
    virtual void ShowFailed() {}
};

class Screens {
public:
    virtual ~Screens() = default;
    virtual SummaryScreen& Summary() = 0;
    virtual ProgressScreen& Progress() = 0;
    // Closes the main window (Form3); the program ends once the running handler returns.
    virtual void CloseMainWindow() = 0;

    // A message box over its owner, which takes no input until the box is answered.
    virtual MessageAnswer ShowMessage(Owner owner, const std::string& text, const std::string& caption,
                                      MessageIcon icon, MessageButtons buttons) = 0;
    // Asks the desktop's own shell, which runs as the player and not as administrator, to open
    // a web address in the browser. False when the shell cannot be asked: nothing is started
    // then, since this program never starts a browser itself.
    virtual bool OpenUrl(Owner owner, const std::string& url) = 0;
};

}  // namespace mendlet
