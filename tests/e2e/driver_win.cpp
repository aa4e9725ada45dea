// End-to-end driver: starts mendlet.exe in a prepared folder and walks its windows as a player
// would, following the steps of a scenario. It prints every step and, on the first failure,
// why it failed, then ends the program and exits with 1.
//
//   e2e_driver --exe PATH --dir FOLDER --steps FILE [--base FOLDER] [--shots FOLDER]
//              [--host FOLDER] [--timeout SECONDS]
//
// Steps, already split into words by the runner (step_script.h has the file's format; TEXT is
// a quoted word, or <file read from the base folder, each optionally followed by crlf to turn
// every line break into CR LF; FORM is Form1, Form2, Form3, a window class, or a quoted
// caption):
//   start                           start the program in FOLDER (again, once it has ended)
//   second CAPTION TEXT             start another copy while the program runs: it shows a
//                                   message box with that caption and text and, once its OK
//                                   is pressed, ends with exit code 0
//   timeout SECONDS                 how long later steps wait
//   wait FORM | gone FORM           until the window is shown / hidden or destroyed
//   caption FORM TEXT               the window's caption
//   text FORM.CONTROL TEXT          a control's text (labels, memo, rich text)
//   linecount FORM.CONTROL N        lines of a memo or rich-text control
//   visible FORM[.CONTROL] yes|no   enabled FORM[.CONTROL] yes|no
//   progress FORM.CONTROL N         position of a progress bar
//   click FORM.CONTROL              press a button (it must be visible and enabled)
//   key FORM KEY                    a key pressed on the window as a player would: Enter,
//                                   Escape, Tab, Shift+Tab, Space
//   focus FORM.CONTROL              the control has the keyboard focus
//   bounds FORM[.CONTROL] LEFT TOP WIDTH HEIGHT [dpi N]
//                                   a control's place in its window's client area (a window:
//                                   its client area, 0 0 WIDTH HEIGHT), as given at 96 DPI
//                                   scaled edge by edge to N (96 unless given)
//   box CAPTION [text TEXT] [icon error|warning|information|question|none]
//       [buttons OK,Cancel] [owner FORM] [answer BUTTON]   a message box appears; checks; answers
//   nobox                           no message box is open
//   screenshot NAME [FORM | box CAPTION]         NAME.bmp in the shots folder
//   pixels FORM.CONTROL RRGGBB MIN [MAX] [outside N]
//                                   at least MIN (at most MAX) pixels of exactly that colour
//                                   on the screen inside the control; with outside, at most N
//                                   in the rest of its window's client area
//   host WORDS...                   the runner acts on the world (swap a disc, ...)
//   sleep MILLISECONDS
//   exit CODE                       the program ends with that exit code
//   kill                            end the program now
//   kill when PATTERN BYTES         from now on, beside the later steps, watch for a file
//                                   matching PATTERN (a wildcard path) to hold at least BYTES
//                                   bytes, and end the program that moment: in the middle of
//                                   a file, however fast it is built
//   killed                          waits until that watch has ended the program (put the
//                                   kill when step just before the one that starts the build)
// Checks wait until they hold or the time is up; a step that is still waiting fails at once
// when a message box that it does not expect is open or when the program has ended.

#include <windows.h>
#include <commctrl.h>
#include <fcntl.h>
#include <io.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <fstream>
#include <functional>
#include <map>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "capture_win.h"
#include "step_script.h"
#include "target_win.h"
#include "ui/control_ids.h"

namespace e2e {
namespace {

namespace ids = mendlet::ui;

const std::map<std::string, std::string> kFormClasses = {
    {"Form1", ids::kForm1Class}, {"Form2", ids::kForm2Class}, {"Form3", ids::kForm3Class}};

const std::map<std::string, int> kControls = {
    {"Form3.Memo1", ids::kForm3Memo1},       {"Form3.Ok", ids::kForm3Ok},
    {"Form3.Cancel", ids::kForm3Cancel},     {"Form3.Image1", ids::kForm3Image1},
    {"Form1.Image1", ids::kForm1Image1},     {"Form1.DataFile", ids::kForm1DataFile},
    {"Form1.Ok", ids::kForm1Ok},             {"Form1.Cancel", ids::kForm1Cancel},
    {"Form1.Memo1", ids::kForm1Memo1},       {"Form1.Status", ids::kForm1Status},
    {"Form2.File", ids::kForm2File},         {"Form2.ProgressBar1", ids::kForm2ProgressBar1},
    {"Form2.Elapsed", ids::kForm2Elapsed},   {"Form2.Remaining", ids::kForm2Remaining},
    {"Form2.Ok", ids::kForm2Ok},
};

struct Options {
    std::string exe, dir, steps, base = ".", shots = ".", host;
    DWORD timeoutMs = 15000;
};

// A failure of the step being run; the message says why.
struct Failure {
    std::string message;
};

std::string JoinNames(const std::vector<std::string>& names) {
    std::string out;
    for (const auto& name : names) out += (out.empty() ? "" : ",") + name;
    return out.empty() ? "(none)" : out;
}

std::string DescribeBox(const MessageBoxInfo& box) {
    return "message box " + Visible(box.caption) + " with text " + Visible(box.text) + ", buttons " +
           JoinNames(box.buttons);
}

// Where two texts part, with a little context on either side.
std::string Difference(const std::string& expected, const std::string& actual) {
    size_t at = 0;
    while (at < expected.size() && at < actual.size() && expected[at] == actual[at]) ++at;
    size_t from = at > 30 ? at - 30 : 0;
    std::ostringstream out;
    out << "texts differ at character " << at << " (expected " << expected.size() << " characters, got "
        << actual.size() << ")\n      expected ..." << Visible(expected.substr(from, 90)) << "\n      got      ..."
        << Visible(actual.substr(from, 90));
    return out.str();
}

struct CaptionMatch {
    DWORD pid;
    const std::string* caption;
    bool visibleOnly;
    HWND found;
};

BOOL CALLBACK MatchCaption(HWND window, LPARAM param) {
    auto* match = reinterpret_cast<CaptionMatch*>(param);
    DWORD pid = 0;
    GetWindowThreadProcessId(window, &pid);
    if (pid != match->pid || (match->visibleOnly && !IsWindowVisible(window))) return TRUE;
    if (WindowText(window) != *match->caption) return TRUE;
    match->found = window;
    return FALSE;
}

class Driver {
public:
    explicit Driver(Options options) : options_(std::move(options)), timeoutMs_(options_.timeoutMs) {}
    ~Driver() { StopKillWatch(); }

    int Run() {
        std::ifstream in(options_.steps, std::ios::binary);
        if (!in) {
            std::printf("cannot read the steps file %s\n", options_.steps.c_str());
            return 2;
        }
        std::vector<Step> steps;
        std::string error;
        if (!ReadSteps(in, steps, error)) {
            std::printf("bad steps file %s: %s\n", options_.steps.c_str(), error.c_str());
            return 2;
        }

        int number = 0;
        for (const auto& step : steps) {
            if (step.words.empty()) continue;
            ++number;
            std::printf("step %d: %s\n", number, step.line.c_str());
            line_ = step.line;
            number_ = number;
            std::fflush(stdout);
            try {
                RunStep(step.words);
            } catch (const Failure& failure) {
                std::printf("  FAIL: %s\n", failure.message.c_str());
                SaveFailureScreenshot();
                target_.Kill();
                std::fflush(stdout);
                return 1;
            } catch (const std::exception& bad) {
                // A number that does not read, and the like: the scenario is wrong.
                std::printf("  bad step: %s\n", bad.what());
                target_.Kill();
                return 2;
            }
        }
        if (target_.Running()) {
            std::printf("  FAIL: mendlet.exe is still running after the last step\n");
            SaveFailureScreenshot();
            target_.Kill();
            return 1;
        }
        std::printf("all %d steps passed\n", number);
        return 0;
    }

private:
    using Words = std::vector<Word>;

    [[noreturn]] static void Fail(const std::string& message) { throw Failure{message}; }

    static void Expect(const Words& words, size_t minimum, size_t maximum, const char* usage) {
        if (words.size() < minimum || words.size() > maximum) Fail(std::string("usage: ") + usage);
    }

    static bool YesNo(const Word& word) {
        if (word.text == "yes") return true;
        if (word.text == "no") return false;
        Fail("expected yes or no, got " + word.text);
    }

    // A TEXT argument at words[at]; advances past it.
    std::string TextArgument(const Words& words, size_t& at) const {
        if (at >= words.size()) Fail("a text is missing");
        const Word& word = words[at++];
        std::string text;
        if (!word.quoted && !word.text.empty() && word.text[0] == '<') {
            std::string path = options_.base + "\\" + word.text.substr(1);
            std::ifstream in(path, std::ios::binary);
            if (!in) Fail("cannot read the expected text " + path);
            std::ostringstream content;
            content << in.rdbuf();
            text = content.str();
        } else if (word.quoted) {
            text = word.text;
        } else {
            Fail("a text must be \"quoted\" or <file, got " + word.text);
        }
        if (at < words.size() && !words[at].quoted && words[at].text == "crlf") {
            text = CrLf(text);
            ++at;
        }
        return text;
    }

    // Waits until the check returns true; the check describes what it sees in `seen`.
    void WaitFor(const std::string& what, const std::function<bool(std::string& seen)>& check,
                 bool boxesExpected = false) {
        DWORD start = GetTickCount();
        std::string seen;
        for (;;) {
            // A box that opens once the awaited state holds belongs to the next step.
            if (check(seen)) return;
            if (!boxesExpected && !target_.MessageBoxes().empty()) {
                // The state may have come about, and its box opened, just after the check.
                if (check(seen)) return;
                FailOnMessageBox();
            }
            if (!target_.Running()) {
                // One last look: the program may have ended right after the check.
                if (check(seen)) return;
                Fail("mendlet.exe ended (exit code " + std::to_string(target_.ExitCode()) + ") while waiting for " +
                     what + (seen.empty() ? "" : "; last seen: " + seen));
            }
            if (GetTickCount() - start > timeoutMs_)
                Fail("timed out after " + std::to_string(timeoutMs_ / 1000) + " s waiting for " + what +
                     (seen.empty() ? "" : "; last seen: " + seen));
            Sleep(50);
        }
    }

    void FailOnMessageBox() const {
        auto boxes = target_.MessageBoxes();
        if (!boxes.empty()) Fail("unexpected " + DescribeBox(boxes.front()));
    }

    void RequireStarted() const {
        if (!started_) Fail("the program has not been started (step start)");
    }

    // A top-level window named by FORM; null when it is not there.
    HWND FindForm(const Word& form, bool visibleOnly) const {
        if (form.quoted) {
            // By caption: any window of the program with that caption.
            CaptionMatch match{target_.Pid(), &form.text, visibleOnly, nullptr};
            EnumWindows(MatchCaption, reinterpret_cast<LPARAM>(&match));
            return match.found;
        }
        return target_.FindWindowOfClass(ClassOfForm(form.text), visibleOnly);
    }

    static std::string ClassOfForm(const std::string& form) {
        auto found = kFormClasses.find(form);
        return found != kFormClasses.end() ? found->second : form;
    }

    static std::string FormName(const Word& form) { return form.quoted ? "window " + Visible(form.text) : form.text; }

    // FORM.CONTROL: the control, waiting until its window exists.
    HWND FindControl(const std::string& name) {
        auto found = kControls.find(name);
        if (found == kControls.end()) Fail("unknown control " + name);
        std::string form = name.substr(0, name.find('.'));
        HWND window = nullptr, control = nullptr;
        WaitFor(name, [&](std::string& seen) {
            window = target_.FindWindowOfClass(ClassOfForm(form), false);
            control = window ? GetDlgItem(window, found->second) : nullptr;
            seen = window ? "no control with id " + std::to_string(found->second) : "no window of class " + ClassOfForm(form);
            return control != nullptr;
        });
        return control;
    }

    HWND FindFormOrControl(const Word& ref) {
        if (!ref.quoted && ref.text.find('.') != std::string::npos) return FindControl(ref.text);
        HWND window = nullptr;
        WaitFor(FormName(ref), [&](std::string& seen) {
            window = FindForm(ref, false);
            seen = "no such window";
            return window != nullptr;
        });
        return window;
    }

    std::string ShotPath(const std::string& name) const { return options_.shots + "\\" + name + ".bmp"; }

    void SaveFailureScreenshot() {
        Pixels pixels;
        if (started_ && CaptureScreen(RECT{}, pixels)) SaveBmp(pixels, ShotPath("FAILED"));
    }

    HWND FindBox(const std::string& caption, MessageBoxInfo& info) const {
        return FindBox(target_.MessageBoxes(), caption, info);
    }

    static HWND FindBox(const std::vector<MessageBoxInfo>& boxes, const std::string& caption, MessageBoxInfo& info) {
        for (auto& box : boxes) {
            if (box.caption == caption) {
                info = box;
                return box.window;
            }
        }
        return nullptr;
    }

    void RunStep(const Words& words) {
        const std::string& verb = words[0].text;
        if (verb == "start") {
            Expect(words, 1, 1, "start");
            std::string error;
            // Once one run has ended, another may start: a fault scenario runs the update again.
            if (started_ && target_.Running()) Fail("the program is already running");
            StopKillWatch();
            if (!target_.Start(options_.exe, options_.dir, error)) Fail(error);
            started_ = true;
        } else if (verb == "second") {
            Expect(words, 3, 4, "second CAPTION TEXT");
            RunSecondStep(words);
        } else if (verb == "timeout") {
            Expect(words, 2, 2, "timeout SECONDS");
            timeoutMs_ = static_cast<DWORD>(std::stoul(words[1].text) * 1000);
        } else if (verb == "sleep") {
            Expect(words, 2, 2, "sleep MILLISECONDS");
            Sleep(static_cast<DWORD>(std::stoul(words[1].text)));
        } else if (verb == "wait" || verb == "gone") {
            Expect(words, 2, 2, "wait FORM | gone FORM");
            RequireStarted();
            bool shown = verb == "wait";
            WaitFor(FormName(words[1]) + (shown ? " to be shown" : " to be hidden"), [&](std::string& seen) {
                HWND window = FindForm(words[1], true);
                seen = window ? "it is shown" : "it is not shown";
                return (window != nullptr) == shown;
            });
        } else if (verb == "caption") {
            Expect(words, 3, 4, "caption FORM TEXT");
            RequireStarted();
            size_t at = 2;
            std::string expected = TextArgument(words, at);
            HWND window = FindFormOrControl(words[1]);
            std::string actual;
            WaitFor("the caption " + Visible(expected) + " of " + FormName(words[1]), [&](std::string& seen) {
                actual = WindowText(window);
                seen = Visible(actual);
                return actual == expected;
            });
        } else if (verb == "text") {
            Expect(words, 3, 4, "text FORM.CONTROL TEXT");
            RequireStarted();
            size_t at = 2;
            std::string expected = TextArgument(words, at);
            HWND control = FindControl(words[1].text);
            WaitFor("the text of " + words[1].text, [&](std::string& seen) {
                std::string actual = WindowText(control);
                seen = Difference(expected, actual);
                return actual == expected;
            });
        } else if (verb == "linecount") {
            Expect(words, 3, 3, "linecount FORM.CONTROL N");
            RequireStarted();
            HWND control = FindControl(words[1].text);
            LRESULT expected = static_cast<LRESULT>(std::stol(words[2].text));
            WaitFor(words[1].text + " to hold " + words[2].text + " lines", [&](std::string& seen) {
                DWORD_PTR count = 0;
                SendMessageTimeoutA(control, EM_GETLINECOUNT, 0, 0, SMTO_ABORTIFHUNG, 5000, &count);
                seen = std::to_string(count) + " lines";
                return static_cast<LRESULT>(count) == expected;
            });
        } else if (verb == "visible" || verb == "enabled") {
            Expect(words, 3, 3, "visible|enabled FORM[.CONTROL] yes|no");
            RequireStarted();
            bool want = YesNo(words[2]);
            HWND window = FindFormOrControl(words[1]);
            WaitFor(FormName(words[1]) + (want ? " to be " : " not to be ") + verb, [&](std::string& seen) {
                bool state = verb == "visible" ? IsWindowVisible(window) != FALSE : IsWindowEnabled(window) != FALSE;
                seen = std::string(state ? "" : "not ") + verb;
                return state == want;
            });
        } else if (verb == "progress") {
            Expect(words, 3, 3, "progress FORM.CONTROL N");
            RequireStarted();
            HWND control = FindControl(words[1].text);
            long expected = std::stol(words[2].text);
            WaitFor(words[1].text + " at " + words[2].text, [&](std::string& seen) {
                DWORD_PTR position = 0;
                SendMessageTimeoutA(control, PBM_GETPOS, 0, 0, SMTO_ABORTIFHUNG, 5000, &position);
                seen = "position " + std::to_string(position);
                return static_cast<long>(position) == expected;
            });
        } else if (verb == "click") {
            Expect(words, 2, 2, "click FORM.CONTROL");
            RequireStarted();
            HWND control = FindControl(words[1].text);
            HWND window = GetAncestor(control, GA_ROOT);
            WaitFor(words[1].text + " to be clickable", [&](std::string& seen) {
                bool shown = IsWindowVisible(control), on = IsWindowEnabled(control) && IsWindowEnabled(window);
                seen = std::string(shown ? "visible" : "hidden") + ", " + (on ? "enabled" : "disabled");
                return shown && on;
            });
            // Posted: the click may run a handler that shows a modal box, which a sent
            // message would wait for.
            PostMessageA(control, BM_CLICK, 0, 0);
        } else if (verb == "key") {
            RunKeyStep(words);
        } else if (verb == "focus") {
            RunFocusStep(words);
        } else if (verb == "bounds") {
            RunBoundsStep(words);
        } else if (verb == "close") {
            Expect(words, 2, 2, "close FORM");
            RequireStarted();
            // What the window menu's or the taskbar button's Close sends.
            PostMessageA(FindFormOrControl(words[1]), WM_SYSCOMMAND, SC_CLOSE, 0);
        } else if (verb == "box") {
            RunBoxStep(words);
        } else if (verb == "nobox") {
            Expect(words, 1, 1, "nobox");
            RequireStarted();
            FailOnMessageBox();
        } else if (verb == "screenshot") {
            RunScreenshotStep(words);
        } else if (verb == "pixels") {
            RunPixelsStep(words);
        } else if (verb == "host") {
            RunHostStep(words);
        } else if (verb == "exit") {
            Expect(words, 2, 2, "exit CODE");
            RequireStarted();
            DWORD expected = static_cast<DWORD>(std::stoul(words[1].text));
            WaitFor("mendlet.exe to end", [&](std::string& seen) {
                seen = "still running";
                return !target_.Running();
            });
            if (target_.ExitCode() != expected)
                Fail("exit code " + std::to_string(target_.ExitCode()) + ", expected " + words[1].text);
        } else if (verb == "kill") {
            Expect(words, 1, 4, "kill [when PATTERN BYTES]");
            if (words.size() == 1) {
                target_.Kill();
            } else {
                if (words.size() != 4 || words[1].text != "when") Fail("usage: kill [when PATTERN BYTES]");
                StartKillWatch(words[2].text, std::stoull(words[3].text));
            }
        } else if (verb == "killed") {
            Expect(words, 1, 1, "killed");
            RunKilledStep();
        } else {
            Fail("unknown step " + verb);
        }
    }

    // Real input, as from the keyboard: the window is brought to the front first, since keys go
    // to the window in front.
    void RunKeyStep(const Words& words) {
        Expect(words, 3, 3, "key FORM KEY");
        RequireStarted();
        static const std::map<std::string, WORD> keys = {
            {"Enter", VK_RETURN}, {"Escape", VK_ESCAPE}, {"Tab", VK_TAB}, {"Space", VK_SPACE}};
        std::string name = words[2].text;
        bool shift = name.rfind("Shift+", 0) == 0;
        if (shift) name = name.substr(6);
        auto key = keys.find(name);
        if (key == keys.end()) Fail("unknown key " + words[2].text + " (Enter, Escape, Tab, Space, Shift+...)");
        HWND window = nullptr;
        WaitFor(FormName(words[1]) + " to take keys", [&](std::string& seen) {
            window = FindForm(words[1], true);
            if (!window) {
                seen = "not shown";
                return false;
            }
            if (!IsWindowEnabled(window)) {
                seen = "disabled";
                return false;
            }
            if (GetForegroundWindow() != window) SetForegroundWindow(window);
            seen = "not in front";
            return GetForegroundWindow() == window;
        });
        std::vector<INPUT> inputs;
        auto add = [&](WORD vk, bool up) {
            INPUT in{};
            in.type = INPUT_KEYBOARD;
            in.ki.wVk = vk;
            in.ki.wScan = static_cast<WORD>(MapVirtualKeyA(vk, MAPVK_VK_TO_VSC));
            in.ki.dwFlags = up ? KEYEVENTF_KEYUP : 0;
            inputs.push_back(in);
        };
        if (shift) add(VK_SHIFT, false);
        add(key->second, false);
        add(key->second, true);
        if (shift) add(VK_SHIFT, true);
        if (SendInput(static_cast<UINT>(inputs.size()), inputs.data(), sizeof(INPUT)) != inputs.size())
            Fail("the key could not be sent (error " + std::to_string(GetLastError()) + ")");
    }

    void RunBoundsStep(const Words& words) {
        if (words.size() != 6 && !(words.size() == 8 && words[6].text == "dpi"))
            Fail("usage: bounds FORM[.CONTROL] LEFT TOP WIDTH HEIGHT [dpi N]");
        RequireStarted();
        const int dpi = words.size() == 8 ? std::stoi(words[7].text) : 96;
        const int left = std::stoi(words[2].text), top = std::stoi(words[3].text);
        RECT expected{MulDiv(left, dpi, 96), MulDiv(top, dpi, 96), MulDiv(left + std::stoi(words[4].text), dpi, 96),
                      MulDiv(top + std::stoi(words[5].text), dpi, 96)};
        HWND window = FindFormOrControl(words[1]);
        auto describe = [](const RECT& r) {
            return std::to_string(r.left) + " " + std::to_string(r.top) + " " + std::to_string(r.right - r.left) +
                   " " + std::to_string(r.bottom - r.top);
        };
        WaitFor(FormName(words[1]) + " at " + describe(expected), [&](std::string& seen) {
            RECT r{};
            if (GetWindowLongPtrA(window, GWL_STYLE) & WS_CHILD) {
                GetWindowRect(window, &r);
                MapWindowPoints(HWND_DESKTOP, GetParent(window), reinterpret_cast<POINT*>(&r), 2);
            } else {
                GetClientRect(window, &r);
            }
            seen = describe(r);
            return EqualRect(&r, &expected) != FALSE;
        });
    }

    void RunFocusStep(const Words& words) {
        Expect(words, 2, 2, "focus FORM.CONTROL");
        RequireStarted();
        HWND control = FindControl(words[1].text);
        DWORD thread = GetWindowThreadProcessId(control, nullptr);
        WaitFor(words[1].text + " to have the focus", [&](std::string& seen) {
            GUITHREADINFO info{};
            info.cbSize = sizeof info;
            if (!GetGUIThreadInfo(thread, &info)) {
                seen = "no focus information";
                return false;
            }
            char cls[64] = {};
            if (info.hwndFocus) GetClassNameA(info.hwndFocus, cls, sizeof cls);
            seen = info.hwndFocus ? "focus on a " + std::string(cls) + " with id " +
                                        std::to_string(GetDlgCtrlID(info.hwndFocus))
                                  : "no focus";
            return info.hwndFocus == control;
        });
    }

    void RunSecondStep(const Words& words) {
        RequireStarted();
        if (!target_.Running()) Fail("second: the program is not running");
        size_t at = 2;
        const std::string caption = words[1].text, text = TextArgument(words, at);
        Target second;
        struct Ender {
            Target& target;
            ~Ender() { target.Kill(); }  // never left behind by a failure
        } ender{second};
        std::string error;
        if (!second.Start(options_.exe, options_.dir, error)) Fail(error);
        MessageBoxInfo box;
        const DWORD start = GetTickCount();
        while (!FindBox(second.MessageBoxes(), caption, box)) {
            if (!second.Running())
                Fail("the second copy ended (exit code " + std::to_string(second.ExitCode()) +
                     ") without a message box " + Visible(caption));
            if (GetTickCount() - start > timeoutMs_) {
                auto boxes = second.MessageBoxes();
                Fail("timed out waiting for the second copy's message box " + Visible(caption) +
                     (boxes.empty() ? "" : "; it shows " + DescribeBox(boxes.front())));
            }
            Sleep(50);
        }
        if (box.text != text) Fail("the text of the second copy's box is wrong: " + Difference(text, box.text));
        PostMessageA(GetDlgItem(box.window, IDOK), BM_CLICK, 0, 0);
        if (!second.WaitExit(timeoutMs_)) Fail("the second copy did not end after its OK");
        if (second.ExitCode() != 0) Fail("the second copy ended with exit code " + std::to_string(second.ExitCode()));
    }

    void RunBoxStep(const Words& words) {
        if (words.size() < 2) Fail("usage: box CAPTION [text TEXT] [icon NAME] [buttons A,B] [answer BUTTON]");
        RequireStarted();
        const std::string caption = words[1].text;
        bool checkText = false;
        std::string text, icon, buttons, answer;
        const Word* owner = nullptr;
        for (size_t at = 2; at < words.size();) {
            const std::string key = words[at++].text;
            if (key == "text") {
                text = TextArgument(words, at);
                checkText = true;
            } else if (at >= words.size()) {
                Fail("box: " + key + " needs a value");
            } else if (key == "icon") {
                icon = words[at++].text;
            } else if (key == "buttons") {
                buttons = words[at++].text;
            } else if (key == "owner") {
                owner = &words[at++];
            } else if (key == "answer") {
                answer = words[at++].text;
            } else {
                Fail("box: unknown word " + key);
            }
        }

        MessageBoxInfo box;
        HWND stranger = nullptr;
        std::string strangerCaption;
        DWORD strangerSince = 0;
        WaitFor(
            "a message box " + Visible(caption),
            [&](std::string& seen) {
                // One look at the screen per round: a box that opens between two looks
                // must not be taken for a different one.
                auto boxes = target_.MessageBoxes();
                if (FindBox(boxes, caption, box)) return true;
                if (boxes.empty()) {
                    seen = "no message box";
                    stranger = nullptr;
                    return false;
                }
                // A box with another caption fails the step soon rather than at the time-out,
                // once it has kept that caption long enough not to be one still being set up.
                seen = DescribeBox(boxes.front());
                if (boxes.front().window != stranger || boxes.front().caption != strangerCaption) {
                    stranger = boxes.front().window;
                    strangerCaption = boxes.front().caption;
                    strangerSince = GetTickCount();
                } else if (GetTickCount() - strangerSince > 1000) {
                    Fail("expected a message box " + Visible(caption) + ", found " + seen);
                }
                return false;
            },
            true);
        std::printf("  %s\n", DescribeBox(box).c_str());
        if (checkText && box.text != text)
            Fail("the text of message box " + Visible(caption) + " is wrong: " + Difference(text, box.text));
        if (!buttons.empty() && JoinNames(box.buttons) != buttons)
            Fail("message box " + Visible(caption) + " has buttons " + JoinNames(box.buttons) + ", expected " + buttons);
        if (owner) {
            // The box stands over the screen that owns it and keeps it disabled meanwhile.
            HWND expected = FindForm(*owner, false), actual = GetWindow(box.window, GW_OWNER);
            if (!expected || actual != expected)
                Fail("message box " + Visible(caption) + " is owned by " +
                     (actual ? "a window of class " + ClassOf(actual) + " " + Visible(WindowText(actual)) : "no window") +
                     ", expected " + FormName(*owner));
        }
        if (!icon.empty()) {
            // The icon is read from the screen: give the box a moment to be drawn.
            std::string shown;
            DWORD start = GetTickCount();
            do {
                Sleep(100);
                shown = IconOfMessageBox(box.window);
            } while (shown != icon && GetTickCount() - start < 3000);
            if (shown != icon) Fail("message box " + Visible(caption) + " shows icon " + shown + ", expected " + icon);
        }
        if (!answer.empty()) {
            static const std::map<std::string, int> kAnswers = {{"OK", IDOK},       {"Cancel", IDCANCEL},
                                                                {"Yes", IDYES},     {"No", IDNO},
                                                                {"Abort", IDABORT}, {"Retry", IDRETRY},
                                                                {"Ignore", IDIGNORE}};
            auto id = kAnswers.find(answer);
            if (id == kAnswers.end()) Fail("box: unknown answer " + answer);
            HWND button = GetDlgItem(box.window, id->second);
            if (!button || !IsWindowVisible(button)) Fail("message box " + Visible(caption) + " has no " + answer + " button");
            PostMessageA(button, BM_CLICK, 0, 0);
            HWND answered = box.window;
            WaitFor(
                "message box " + Visible(caption) + " to close",
                [&](std::string& seen) {
                    seen = "it is still open";
                    return !IsWindow(answered) || !IsWindowVisible(answered);
                },
                true);
        }
    }

    void RunScreenshotStep(const Words& words) {
        if (words.size() < 2 || words.size() > 4) Fail("usage: screenshot NAME [FORM | box CAPTION]");
        RequireStarted();
        RECT area{};
        if (words.size() >= 3) {
            HWND window = nullptr;
            if (!words[2].quoted && words[2].text == "box") {
                if (words.size() != 4) Fail("usage: screenshot NAME box CAPTION");
                MessageBoxInfo box;
                WaitFor("a message box " + Visible(words[3].text), [&](std::string& seen) {
                    seen = "no such box";
                    return FindBox(words[3].text, box) != nullptr;
                }, true);
                window = box.window;
            } else {
                // A screenshot only looks: a message box on the screen is no failure here.
                WaitFor(
                    FormName(words[2]) + " to be shown",
                    [&](std::string& seen) {
                        window = FindForm(words[2], true);
                        seen = "it is not shown";
                        return window != nullptr;
                    },
                    true);
            }
            GetWindowRect(window, &area);
            area.left = std::max(area.left, 0L);
            area.top = std::max(area.top, 0L);
            area.right = std::min(area.right, static_cast<LONG>(GetSystemMetrics(SM_CXSCREEN)));
            area.bottom = std::min(area.bottom, static_cast<LONG>(GetSystemMetrics(SM_CYSCREEN)));
        }
        Sleep(400);  // let the last change be painted
        Pixels pixels;
        if (!CaptureScreen(area, pixels)) Fail("cannot capture the screen");
        if (!SaveBmp(pixels, ShotPath(words[1].text))) Fail("cannot write " + ShotPath(words[1].text));
    }

    // Counts the pixels of one exact colour in a control as it is on the screen, and in the
    // rest of its window's client area. Glyph edges are anti-aliased, so text in a colour gives
    // a count, not every pixel of its letters.
    void RunPixelsStep(const Words& words) {
        if (words.size() < 4 || words.size() > 7) Fail("usage: pixels FORM.CONTROL RRGGBB MIN [MAX] [outside N]");
        RequireStarted();
        const std::string& hex = words[2].text;
        if (hex.size() != 6 || hex.find_first_not_of("0123456789abcdefABCDEF") != std::string::npos)
            Fail("pixels: the colour must be six hex digits RRGGBB, got " + hex);
        const uint32_t colour = static_cast<uint32_t>(std::stoul(hex, nullptr, 16));
        const long minimum = std::stol(words[3].text);
        long maximum = -1, outsideMax = -1;
        for (size_t at = 4; at < words.size(); ++at) {
            if (words[at].text == "outside") {
                if (at + 1 >= words.size()) Fail("pixels: outside needs a number");
                outsideMax = std::stol(words[++at].text);
            } else if (maximum < 0 && at == 4) {
                maximum = std::stol(words[at].text);
            } else {
                Fail("pixels: unexpected word " + words[at].text);
            }
        }
        HWND control = FindControl(words[1].text);
        HWND window = GetAncestor(control, GA_ROOT);
        std::string counts;
        WaitFor("the pixels of colour " + hex + " in " + words[1].text, [&](std::string& seen) {
            RECT inner{}, client{};
            GetWindowRect(control, &inner);
            GetClientRect(window, &client);
            POINT origin{0, 0};
            ClientToScreen(window, &origin);
            OffsetRect(&client, origin.x, origin.y);
            Pixels pixels;
            if (!IsWindowVisible(control) || !CaptureScreen(client, pixels)) {
                seen = "the window is not on the screen";
                return false;
            }
            long in = 0, out = 0;
            for (int y = 0; y < pixels.height; ++y) {
                for (int x = 0; x < pixels.width; ++x) {
                    if (pixels.At(x, y) != colour) continue;
                    POINT at{client.left + x, client.top + y};
                    ++(PtInRect(&inner, at) ? in : out);
                }
            }
            seen = counts = std::to_string(in) + " inside, " + std::to_string(out) + " outside";
            return in >= minimum && (maximum < 0 || in <= maximum) && (outsideMax < 0 || out <= outsideMax);
        });
        // In the log: how much margin the limits leave.
        std::printf("  %s\n", counts.c_str());
    }

    // Watches the file without pausing, on a thread of its own, so that the steps that set the
    // build going (answering a box) run meanwhile and even a fast program is caught mid-file.
    void StartKillWatch(const std::string& pattern, unsigned long long bytes) {
        RequireStarted();
        StopKillWatch();
        killSeen_.clear();
        watchStop_ = false;
        watchFired_ = false;
        watcher_ = std::thread([this, pattern, bytes] {
            const std::string folder = pattern.substr(0, pattern.find_last_of('\\') + 1);
            const DWORD start = GetTickCount();
            for (unsigned long long looks = 1; !watchStop_ && target_.Running(); ++looks) {
                WIN32_FIND_DATAA found;
                if (!mendlet::UniqueFind(FindFirstFileA(pattern.c_str(), &found))) continue;
                const unsigned long long size =
                    (static_cast<unsigned long long>(found.nFileSizeHigh) << 32) | found.nFileSizeLow;
                if (size < bytes) continue;
                target_.Kill();
                killSeen_ = folder + found.cFileName + " held " + std::to_string(size) + " bytes (" +
                            std::to_string(looks) + " looks in " + std::to_string(GetTickCount() - start) + " ms)";
                watchFired_ = true;
                return;
            }
        });
        killWatch_ = pattern + " to hold " + std::to_string(bytes) + " bytes";
    }

    void StopKillWatch() {
        if (!watcher_.joinable()) return;
        watchStop_ = true;
        watcher_.join();
    }

    void RunKilledStep() {
        RequireStarted();
        if (!watcher_.joinable()) Fail("no kill when step before");
        DWORD start = GetTickCount();
        while (target_.Running() && GetTickCount() - start <= timeoutMs_) Sleep(20);
        StopKillWatch();
        if (!watchFired_) {
            Fail(std::string(target_.Running() ? "timed out" : "mendlet.exe ended (exit code " +
                                                                   std::to_string(target_.ExitCode()) + ")") +
                 " before a file matching " + killWatch_);
        }
        std::printf("  killed when %s\n", killSeen_.c_str());
    }

    // The runner watches the host folder: it takes "request", which names this step by its
    // number, carries out the step's words and answers in "done" with "ok" or a reason.
    void RunHostStep(const Words& words) {
        if (words.size() < 2) Fail("usage: host WORDS...");
        if (options_.host.empty()) Fail("no host folder given (--host)");
        const std::string pending = options_.host + "\\request.tmp", ready = options_.host + "\\request",
                          done = options_.host + "\\done";
        DeleteFileA(done.c_str());
        {
            std::ofstream out(pending, std::ios::binary);
            out << number_ << "\n";
            if (!out) Fail("cannot write " + pending);
        }
        // Under Wine the rename failed once, at once and never again: it is tried for a while.
        for (int tries = 1; !MoveFileExA(pending.c_str(), ready.c_str(), MOVEFILE_REPLACE_EXISTING); ++tries) {
            if (tries == 40) Fail("cannot write " + ready + " (error " + std::to_string(GetLastError()) + ")");
            Sleep(50);
        }
        std::string answer;
        DWORD start = GetTickCount();
        for (;;) {
            std::ifstream in(done, std::ios::binary);
            if (in) {
                std::getline(in, answer);
                in.close();
                DeleteFileA(done.c_str());
                break;
            }
            if (GetTickCount() - start > 60000) Fail("the runner did not carry out: " + line_);
            Sleep(50);
        }
        if (!answer.empty() && answer.back() == '\r') answer.pop_back();
        if (answer != "ok") Fail("the runner could not carry out " + line_ + ": " + answer);
    }

    Options options_;
    std::string line_;  // the step being run, as written
    int number_ = 0;    // and its number
    DWORD timeoutMs_;
    Target target_;
    bool started_ = false;
    // kill when: the watching thread, and what it saw when it ended the program.
    std::thread watcher_;
    std::atomic<bool> watchStop_{false}, watchFired_{false};
    std::string killWatch_, killSeen_;
};

bool ParseOptions(int argc, char** argv, Options& options) {
    for (int i = 1; i + 1 < argc; i += 2) {
        std::string key = argv[i], value = argv[i + 1];
        if (key == "--exe") options.exe = value;
        else if (key == "--dir") options.dir = value;
        else if (key == "--steps") options.steps = value;
        else if (key == "--base") options.base = value;
        else if (key == "--shots") options.shots = value;
        else if (key == "--host") options.host = value;
        else if (key == "--timeout") options.timeoutMs = static_cast<DWORD>(std::stoul(value) * 1000);
        else return false;
    }
    return argc % 2 == 1 && !options.exe.empty() && !options.dir.empty() && !options.steps.empty();
}

}  // namespace
}  // namespace e2e

int main(int argc, char** argv) {
    // Plain LF output, whatever reads it.
    _setmode(_fileno(stdout), _O_BINARY);
    setvbuf(stdout, nullptr, _IONBF, 0);
    // The program's windows in real pixels, at whatever DPI it runs: the driver must not be
    // shown a scaled-down picture of them.
    SetProcessDPIAware();
    e2e::Options options;
    if (!e2e::ParseOptions(argc, argv, options)) {
        std::printf("usage: e2e_driver --exe PATH --dir FOLDER --steps FILE [--base FOLDER] [--shots FOLDER] "
                    "[--host FOLDER] [--timeout SECONDS]\n");
        return 2;
    }
    return e2e::Driver(options).Run();
}
