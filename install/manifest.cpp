/*
 * Splits the manifest text into lines and picks three fields by position; a line the text lacks
 * gives an empty field, not a failure.
 */
#include "install/manifest.h"

#include <vector>

#include "platform/text_file.h"

namespace mendlet {

UpdateManifest ParseManifest(const std::string& text) {
    const std::vector<std::string> lines = SplitLines(text);
    auto line = [&lines](std::size_t index) { return index < lines.size() ? lines[index] : std::string(); };
    return UpdateManifest{line(kFromVersionLine), line(kLanguageLine), line(kToVersionLine)};
}

}  // namespace mendlet
