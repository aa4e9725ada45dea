#pragma once
// The one run: its state, the operating system and the screens, passed by reference to every
// stage. No other global state.

#include <memory>
#include <string>

#include "platform/log_sink.h"
#include "platform/screens.h"
#include "platform/system_services.h"
#include "run/update_state.h"

namespace mendlet {

// Which screen is in front: the summary screen while preparing (and once prepared), the
// progress screen while the game files are rebuilt. The screen in front owns the stages'
// message boxes. Only a prepared run may be applied.
enum class Phase { Preparing, Prepared, Applying };

class RunContext {
public:
    RunContext(UpdateState& runState, SystemServices& system, Screens& runScreens)
        : state(runState), os(system), screens(runScreens) {}

    UpdateState& state;
    SystemServices& os;
    Screens& screens;

    void SetPhase(Phase phase) { phase_ = phase; }
    Phase CurrentPhase() const { return phase_; }
    Owner FrontScreen() const { return phase_ == Phase::Applying ? Owner::Form2 : Owner::Form1; }

    // A stage's failure: its text in an "Error" box owned by the screen in front.
    void ReportError(const std::string& text);
    // A failure that ends the run.
    void Fail(const std::string& text);

    // Ends the run by closing the main window; it takes effect when the running handler
    // returns. From here on no flow takes a further step.
    void EndRun();
    bool Ending() const { return ending_; }

    // The game's folders, held from the check before the first change until the run is gone.
    void HoldFolders(std::unique_ptr<FolderHold> hold) { held_ = std::move(hold); }
    bool FoldersHeld() const { return held_ != nullptr; }

    // The log for support; without one, lines go nowhere.
    void SetLog(LogSink& sink) { log_ = &sink; }
    void Log(const std::string& line);
    // A system operation failed just now: what it was, on which path, and the system's error
    // code with its text. Call it before anything else can change the error code.
    void LogFailure(const std::string& operation, const std::string& path);
    void LogFailure(const std::string& operation, const std::string& path, uint32_t errorCode);

private:
    std::unique_ptr<FolderHold> held_;
    LogSink* log_ = nullptr;
    Phase phase_ = Phase::Preparing;
    bool ending_ = false;
};

}  // namespace mendlet
