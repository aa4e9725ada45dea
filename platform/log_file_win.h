#pragma once
// The log file for support: %TEMP%\<name>.log, the previous run's kept as <name>.1.log.

#include <memory>
#include <string>

#include "platform/log_sink.h"

namespace mendlet {

// A sink that writes nothing when the file cannot be made safely (a link or a file of someone
// else's in its place): the update goes on without a log.
std::unique_ptr<LogSink> OpenTempLog(const std::string& name);

}  // namespace mendlet
