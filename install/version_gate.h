#pragma once
// The manifest data.bin and the rules that decide whether this update may be applied.

#include <optional>
#include <string>

#include "format/manifest.h"
#include "run/run_context.h"

namespace mendlet {

enum class GateResult { WrongVersion = 0, Eligible = 1, RegistryError = 2, WrongLanguage = 3, AlreadyApplied = 4 };


// Takes the manifest as it was read before the notice, reads the record values and judges the
// installation. Nothing, after the application's error report, when the manifest could not be
// read or cannot be used: then no record value has been read or written.
std::optional<GateResult> CheckEligibility(RunContext& run);

// The message shown for a result other than Eligible.
std::string RefusalText(const UpdateState& state, GateResult result);

}  // namespace mendlet
