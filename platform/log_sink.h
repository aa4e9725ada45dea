#pragma once
// Where the run's log for support goes: one line at a time. The program writes a file in the
// user's temporary folder (log_file_win.cpp); the tests record the lines.

#include <string>

namespace mendlet {

class LogSink {
public:
    virtual ~LogSink() = default;
    // Never fails as far as the caller is concerned: a log that cannot be written is dropped.
    virtual void WriteLine(const std::string& line) = 0;
};

}  // namespace mendlet
