/*
 * Starts a program and watches it from outside, through its process handle and the messages its
 * windows answer. Start fills in the handle and the process id that the other methods share: the
 * handle serves waiting, the exit code and termination, while the id picks the program's windows
 * out of all top-level ones. MessageBoxes joins that window search with the helpers that read
 * texts and buttons. Before a successful Start nothing counts as running, and a wait for the end
 * succeeds at once.
 */
#include "target_win.h"

namespace e2e {

// On failure the earlier handle and id stay as they were, because both are set only after
// CreateProcessA succeeds.
bool Target::Start(const std::string& exe, const std::string& folder, std::string& error) {
    STARTUPINFOA startup{};
    startup.cb = sizeof(startup);
    PROCESS_INFORMATION info{};
    // The quotes keep a path with spaces together as the program's first argument. It is a
    // std::string because CreateProcessA takes a non-const buffer.
    std::string commandLine = "\"" + exe + "\"";
    if (!CreateProcessA(exe.c_str(), commandLine.data(), nullptr, nullptr, FALSE, 0, nullptr,
                        folder.c_str(), &startup, &info)) {
        error = "cannot start " + exe + " in " + folder + " (error " + std::to_string(GetLastError()) + ")";
        return false;
    }
    const mendlet::UniqueKernelHandle thread(info.hThread);  // not needed: the process is watched
    process_.reset(info.hProcess);
    pid_ = info.dwProcessId;
    return true;
}

bool Target::Running() const {
    // A wait of 0 ms is a poll: a process handle is signalled once the process has ended, so a
    // time-out means it still runs.
    return process_ && WaitForSingleObject(process_.get(), 0) == WAIT_TIMEOUT;
}

// Gives 0 when nothing was started, and STILL_ACTIVE (259) while the process runs, so wait for the
// end before trusting the number.
DWORD Target::ExitCode() const {
    DWORD code = 0;
    if (process_) GetExitCodeProcess(process_.get(), &code);
    return code;
}

bool Target::WaitExit(DWORD milliseconds) const {
    return !process_ || WaitForSingleObject(process_.get(), milliseconds) == WAIT_OBJECT_0;
}

void Target::Kill() {
    if (Running()) {
        // TerminateProcess only starts the ending, hence the wait after it. ExitCode then gives
        // 99, while a process that ended by itself keeps its own code.
        TerminateProcess(process_.get(), 99);
        WaitForSingleObject(process_.get(), 5000);
    }
}

std::string ClassOf(HWND window) {
    char name[256] = {};
    GetClassNameA(window, name, sizeof(name));
    return name;
}

std::string WindowText(HWND window) {
    // WM_GETTEXT rather than GetWindowTextA: the latter reads nothing from a rich-text
    // control of another process.
    DWORD_PTR length = 0;
    // The time-out keeps a hung program from blocking the caller. The result is then empty, just
    // as for a window without text.
    if (!SendMessageTimeoutA(window, WM_GETTEXTLENGTH, 0, 0, SMTO_ABORTIFHUNG, 5000, &length))
        return {};
    // WM_GETTEXT counts the terminating zero in the size it is given, but not in its result:
    // "Hello" needs 6 bytes and reports 5.
    std::string text(static_cast<size_t>(length) + 1, '\0');
    DWORD_PTR copied = 0;
    if (!SendMessageTimeoutA(window, WM_GETTEXT, text.size(), reinterpret_cast<LPARAM>(text.data()),
                             SMTO_ABORTIFHUNG, 5000, &copied))
        return {};
    text.resize(static_cast<size_t>(copied));
    return text;
}

namespace {

struct Search {
    DWORD pid;
    std::string className;
    bool visibleOnly;
    std::vector<HWND> found;
};

BOOL CALLBACK CollectWindow(HWND window, LPARAM param) {
    auto* search = reinterpret_cast<Search*>(param);
    DWORD pid = 0;
    GetWindowThreadProcessId(window, &pid);
    if (pid != search->pid) return TRUE;
    if (search->visibleOnly && !IsWindowVisible(window)) return TRUE;
    if (!search->className.empty() && ClassOf(window) != search->className) return TRUE;
    search->found.push_back(window);
    // TRUE keeps the enumeration going after a match as well; FALSE would end it and lose the
    // windows that follow.
    return TRUE;
}

std::vector<HWND> TopLevelWindows(DWORD pid, const std::string& className, bool visibleOnly) {
    Search search{pid, className, visibleOnly, {}};
    EnumWindows(CollectWindow, reinterpret_cast<LPARAM>(&search));
    return search.found;
}

}  // namespace

HWND Target::FindWindowOfClass(const std::string& className, bool visibleOnly) const {
    auto found = TopLevelWindows(pid_, className, visibleOnly);
    return found.empty() ? nullptr : found.front();
}

std::vector<std::string> ButtonsOf(HWND box) {
    // Buttons are recognised by their standard ids, so the names stay English whatever the
    // captions say, and come in this table's order.
    static const struct {
        int id;
        const char* name;
    } kButtons[] = {{IDOK, "OK"},       {IDCANCEL, "Cancel"}, {IDABORT, "Abort"}, {IDRETRY, "Retry"},
                    {IDIGNORE, "Ignore"}, {IDYES, "Yes"},       {IDNO, "No"}};
    std::vector<std::string> names;
    for (const auto& button : kButtons) {
        HWND control = GetDlgItem(box, button.id);
        if (control && IsWindowVisible(control)) names.push_back(button.name);
    }
    return names;
}

std::vector<MessageBoxInfo> Target::MessageBoxes() const {
    std::vector<MessageBoxInfo> boxes;
    // "#32770" is the system's class for dialogs, so other visible dialogs of the process are
    // listed too.
    for (HWND window : TopLevelWindows(pid_, "#32770", true)) {
        MessageBoxInfo box;
        box.window = window;
        box.caption = WindowText(window);
        char text[4096] = {};
        // 0xFFFF is the id of a message box's text label. Without such a control the zeroed buffer
        // leaves the text empty, and a text over 4095 bytes is cut.
        GetDlgItemTextA(window, 0xFFFF, text, sizeof(text));
        box.text = text;
        box.buttons = ButtonsOf(window);
        boxes.push_back(box);
    }
    return boxes;
}

}  // namespace e2e
