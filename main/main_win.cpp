// mendlet.exe: one run of the update. Builds the run's state, services and screens, wires the
// summary screen to the flows, shows the notice screen and runs the message loop until the
// main window is closed.

#include <windows.h>

#include <exception>
#include <memory>

#include "app/flows.h"
#include "app/run_log.h"
#include "platform/log_file_win.h"
#include "platform/system_library_win.h"
#include "platform/system_services_win.h"
#include "run/error_report.h"
#include "run/run_context.h"
#include "run/update_state.h"
#include "ui/application_win.h"
#include "ui/screen_set_win.h"
#include "ui/unit1_win.h"
#include "ui/unit2_win.h"
#include "ui/unit3_win.h"

namespace {

using namespace mendlet;

constexpr const char* kAlreadyRunningText =
    "An update is already running.\nFinish that one first; nothing has been changed.";

// One run at a time, for every user and session: a second copy would take the first one's
// finished temporary file for a leftover, and both would write the same game files and record.
// The mutex is never released by hand: it goes with the process, however that ends. A name
// taken by someone else's object (access denied) counts as a run too.
bool AnotherRunIsActive(HANDLE& mutex) {
    mutex = CreateMutexW(nullptr, FALSE, L"Global\\Mendlet.Update");
    return !mutex || GetLastError() == ERROR_ALREADY_EXISTS;
}

int RunProgram(HINSTANCE instance) {
    UpdateState state;
#ifdef MENDLET_PUBLISHER_KEY
    state.PublisherKey = MENDLET_PUBLISHER_KEY;
#endif
    ui::Application app(instance, kAppTitle);
    Win32SystemServices os;
    ui::ScreenSet screens(app);
    screens.SetOwnerWindow(Owner::Application, app.Handle());
    app.onError = [&screens](const std::string& message) { ShowErrorReport(screens, message); };
    if (!app.Created()) {
        ShowErrorReport(screens, "Error creating window");
        return 0;
    }

    RunContext run(state, os, screens);
    std::unique_ptr<LogSink> log = OpenTempLog("Mendlet");
    run.SetLog(*log);
    LogProgramStart(run);
    // Built hidden, in this order; the first is the main window.
    ui::TForm3 form3(app, run);
    ui::TForm1 form1(app, run);
    ui::TForm2 form2(app, run);
    if (!form3.Created() || !form1.Created() || !form2.Created()) {
        ShowErrorReport(screens, "Error creating window");
        return 0;
    }
    form3.SetSummaryScreen(form1.Window());
    form1.onPrepare = [&run] { PreparingFlow(run); };
    form1.onApply = [&run] { ApplyingFlow(run); };
    screens.Attach(form1, form2);
    screens.SetOwnerWindow(Owner::Form3, form3.Window().Handle());
    screens.SetOwnerWindow(Owner::Form1, form1.Window().Handle());
    screens.SetOwnerWindow(Owner::Form2, form2.Window().Handle());
    // Nothing of the medium is shown before it is checked.
    StartingFlow(run);
    if (run.Ending()) return 0;
    return app.Run(form3.Window());
}

}  // namespace

int WINAPI WinMain(HINSTANCE instance, HINSTANCE, LPSTR, int) {
    // Before anything loads a DLL: the program starts in a folder others may write to.
    mendlet::RestrictDllSearchToSystem();
    HANDLE running = nullptr;
    if (AnotherRunIsActive(running)) {
        // Before the log is opened: the other run's log stays as it is.
        MessageBoxA(nullptr, kAlreadyRunningText, mendlet::kAppTitle, MB_OK | MB_ICONINFORMATION);
        return 0;
    }
    // The applying flow keeps the loop waiting while it works and repaints the progress
    // screen itself; a ghost window put in its place would hide those repaints.
    DisableProcessWindowsGhosting();
    // Probing a CD-ROM drive that holds no disc must fail quietly, not raise the system's
    // "no disk in the drive" box over ours.
    SetErrorMode(GetErrorMode() | SEM_FAILCRITICALERRORS);
    try {
        RunProgram(instance);
    } catch (const std::exception& e) {
        // Nothing is left to own a box: the report goes on the desktop.
        MessageBoxA(nullptr, mendlet::ErrorReportText(e.what()).c_str(), mendlet::kAppTitle, MB_OK | MB_ICONERROR);
    }
    return 0;
}
