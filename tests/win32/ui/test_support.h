#pragma once
// What the window tests share: a run with the real services and real screens that record
// message boxes and web pages instead of showing them, and a message pump.

#include <windows.h>

#include <string>
#include <vector>

#include "platform/system_services_win.h"
#include "run/run_context.h"
#include "run/update_state.h"
#include "ui/application_win.h"
#include "ui/screen_set_win.h"

namespace mendlet::ui::test {

struct RecordedMessage {
    Owner owner;
    std::string text;
    std::string caption;
    MessageIcon icon;
};

// The real screens, but message boxes and web pages are recorded instead of shown.
class RecordingScreens : public ScreenSet {
public:
    using ScreenSet::ScreenSet;

    std::vector<RecordedMessage> messages;
    std::vector<std::pair<Owner, std::string>> urls;
    bool shellOpensUrls = true;  // false: the desktop's shell cannot be asked

    MessageAnswer ShowMessage(Owner owner, const std::string& text, const std::string& caption, MessageIcon icon,
                              MessageButtons) override {
        messages.push_back({owner, text, caption, icon});
        return MessageAnswer::Ok;
    }
    bool OpenUrl(Owner owner, const std::string& url) override {
        urls.emplace_back(owner, url);
        return shellOpensUrls;
    }
};

// Dispatches every message waiting for this thread.
void Pump();

// A temporary folder made the current folder for the test's lifetime.
class TempCurrentFolder {
public:
    TempCurrentFolder();
    ~TempCurrentFolder();
    void Put(const std::string& relativePath, const std::string& bytes);

private:
    std::string previous_;
    std::string folder_;
};

struct RunFixture {
    Win32SystemServices os;
    UpdateState state;
    Application app{GetModuleHandleA(nullptr), "Mendlet"};
    RecordingScreens screens{app};
    RunContext run{state, os, screens};
};

}  // namespace mendlet::ui::test
