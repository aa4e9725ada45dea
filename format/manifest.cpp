/*
 * Reads and writes the manifest's text by fixed line positions, both functions resting on the same
 * three line constants.
 */
#include "format/manifest.h"

#include <vector>

#include "platform/text_file.h"

namespace mendlet {

UpdateManifest ParseManifest(const std::string& text) {
    const std::vector<std::string> lines = SplitLines(text);
    auto line = [&lines](std::size_t index) { return index < lines.size() ? lines[index] : std::string(); };
    return UpdateManifest{line(kFromVersionLine), line(kLanguageLine), line(kToVersionLine)};
}

std::string ComposeManifest(const UpdateManifest& manifest) {
    std::string lines[kToVersionLine + 1];
    lines[kFromVersionLine - 1] = "Tamsel Quorridge update for:";
    lines[kFromVersionLine] = manifest.FromVersion;
    lines[kLanguageLine - 1] = "Language:";
    lines[kLanguageLine] = manifest.UpdateLanguage;
    lines[kToVersionLine - 1] = "Version after the update:";
    lines[kToVersionLine] = manifest.ToVersion;
    std::string text;
    for (const std::string& line : lines) text += line + "\r\n";
    return text;
}

}  // namespace mendlet
