#pragma once
// Plain single-byte text files read whole: the notice text and the manifest.

#include <optional>
#include <string>
#include <vector>

#include "platform/system_services.h"

namespace mendlet {

// The whole file, or nothing when it cannot be opened or read.
std::optional<std::string> ReadWholeFile(SystemServices& os, const std::string& path, ShareMode share);

// Lines of a text; CR LF, a lone CR and a lone LF each end a line. A final line end does not
// start another line, so "a\r\n" is one line and "" none.
std::vector<std::string> SplitLines(const std::string& text);

// The text with every line end turned into CR LF.
std::string ToCrLf(const std::string& text);

}  // namespace mendlet
