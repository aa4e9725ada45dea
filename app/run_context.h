#pragma once
// The one run: its state, the operating system and the screens, passed by reference to every
// stage. No other global state.

#include <string>

#include "app/update_state.h"
#include "platform/screens.h"
#include "platform/system_services.h"

namespace mendlet {

class RunContext {
public:
    RunContext(UpdateState& runState, SystemServices& system, Screens& runScreens)
        : state(runState), os(system), screens(runScreens) {}

    UpdateState& state;
    SystemServices& os;
    Screens& screens;

    // Ends the run by closing the main window; it takes effect when the running handler
    // returns. From here on no flow takes a further step.
    void EndRun() {
        if (ending_) return;
        ending_ = true;
        screens.CloseMainWindow();
    }
    bool Ending() const { return ending_; }

private:
    bool ending_ = false;
};

}  // namespace mendlet
