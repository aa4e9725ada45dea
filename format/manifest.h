#pragma once
// The update medium's manifest, data.bin: a text file of which the updater reads three lines.
// Line indices count from 0; the other lines are free (a comment, or empty).

#include <cstddef>
#include <string>

namespace mendlet {

inline constexpr const char* kManifestFile = "data.bin";
inline constexpr std::size_t kFromVersionLine = 1;
inline constexpr std::size_t kLanguageLine = 4;
inline constexpr std::size_t kToVersionLine = 7;

struct UpdateManifest {
    std::string FromVersion;     // "FIRST", "ALL", "OPT" or a version text
    std::string UpdateLanguage;
    std::string ToVersion;
};

// The three fields from the file's text; a missing line reads as empty.
UpdateManifest ParseManifest(const std::string& text);

// The file's text: eight CR LF lines, the fields on theirs and a short label on the line
// before each. A field must not hold a line break.
std::string ComposeManifest(const UpdateManifest& manifest);

}  // namespace mendlet
