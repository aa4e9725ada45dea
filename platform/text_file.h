#pragma once
// Plain single-byte text files read whole: the notice text, the manifest, the hash list and its
// signature.

#include <cstddef>
#include <string>
#include <vector>

#include "platform/system_services.h"

namespace mendlet {

enum class WholeRead { Read, Unreadable, TooLarge };

// The whole file into text when it holds at most limit bytes; text is left empty otherwise.
// Of a larger file little more than limit bytes are read.
WholeRead ReadWholeFile(SystemServices& os, const std::string& path, ShareMode share, size_t limit, std::string& text);

// Lines of a text; CR LF, a lone CR and a lone LF each end a line. A final line end does not
// start another line, so "a\r\n" is one line and "" none.
std::vector<std::string> SplitLines(const std::string& text);

// The text with every line end turned into CR LF.
std::string ToCrLf(const std::string& text);

}  // namespace mendlet
