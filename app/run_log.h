#pragma once
// What the run tells support, in the log (platform/log_sink.h): the program, the installation
// and the gate's result, the patch set. The stages add their own lines as they go.

#include "install/version_gate.h"
#include "run/run_context.h"

namespace mendlet {

void LogProgramStart(RunContext& run);
void LogInstallation(RunContext& run, GateResult gate);
void LogPatchSet(RunContext& run);

}  // namespace mendlet
