#pragma once
// One run over the test double, as every stage test needs it: the system, the screens, the
// state and the run context. A test with hooks of its own passes its own system class.

#include "run/run_context.h"
#include "support/fake_screens.h"
#include "support/fake_system.h"

namespace mendlet::test {

template <class System = FakeSystem>
struct TestRun {
    System os;
    FakeScreens screens;
    UpdateState state;
    RunContext run{state, os, screens};
};

}  // namespace mendlet::test
