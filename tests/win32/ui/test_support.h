#pragma once
// What the window tests share: system services that read real files but record message
// boxes and web pages instead of showing them, a run with real screens, and a message pump.

#include <windows.h>

#include <string>
#include <vector>

#include "platform/system_services.h"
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

class RecordingSystem : public SystemServices {
public:
    std::vector<RecordedMessage> messages;
    std::vector<std::pair<Owner, std::string>> urls;

    std::unique_ptr<FileStream> OpenRead(const std::string& path, ShareMode share) override;
    MessageAnswer ShowMessage(Owner owner, const std::string& text, const std::string& caption, MessageIcon icon,
                              MessageButtons) override {
        messages.push_back({owner, text, caption, icon});
        return MessageAnswer::Ok;
    }
    void OpenUrl(Owner owner, const std::string& url) override { urls.emplace_back(owner, url); }

    // Not used by the screens.
    std::unique_ptr<RegistryKey> OpenMachineKey(const std::string&, RegAccess, long& status) override {
        status = kRegNotFound;
        return nullptr;
    }
    uint32_t LogicalDriveStrings(uint32_t, char*) override { return 0; }
    DriveType DriveTypeOf(const std::string&) override { return DriveType::Unknown; }
    int64_t FreeDiskBytes(int) override { return -1; }
    uint32_t AttributesOf(const std::string&) override { return kInvalidAttributes; }
    bool SetAttributes(const std::string&, uint32_t) override { return false; }
    bool MakeDirectory(const std::string&) override { return false; }
    bool FileExists(const std::string&) override { return false; }
    bool ListDirectory(const std::string&, std::vector<DirEntry>&) override { return false; }
    std::unique_ptr<FileStream> CreateAlways(const std::string&) override { return nullptr; }
    bool RemoveFile(const std::string&) override { return false; }
    bool ReplaceFile(const std::string&, const std::string&) override { return false; }
    uint32_t TickCount() override { return 0; }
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
    RecordingSystem os;
    UpdateState state;
    Application app{GetModuleHandleA(nullptr), "Mendlet"};
    ScreenSet screens{app};
    RunContext run{state, os, screens};
};

}  // namespace mendlet::ui::test
