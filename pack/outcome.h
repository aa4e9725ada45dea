#pragma once
// The tool's outcomes, which are its exit codes: what every command of mendlet-pack returns.

namespace mendlet::pack {

enum class Outcome {
    Ok = 0,
    Mismatch = 1,  // check: the medium does not build the new version; show: a damaged PAD file
    Usage = 2,     // the command line is wrong
    Refused = 3,   // an input the format or the updater cannot take
    Failed = 4,    // reading or writing failed, or a built PAD file did not verify
    Stopped = 5,   // Ctrl-C or a request to terminate; the half-built medium was removed
};

}  // namespace mendlet::pack
