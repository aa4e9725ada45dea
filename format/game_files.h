#pragma once
// Where each game file belongs: which disc holds its old copy, which folder of the game (and
// of the disc) it lives in, and which names are safe to use as file names at all. The updater
// and the publisher's tool share these rules.

#include <cstddef>
#include <optional>
#include <string>

#include "platform/system_services.h"

namespace mendlet {

enum class GameFolder { Resources, Bin, Root };

// A game file's name as names are compared: single-byte ANSI lower-casing.
std::string LowerName(std::string name);

// True for the names of the game's first disc (compared after lower-casing).
bool IsDiscOneName(const std::string& targetName);

// Resources for ".mrf"/".loc" names, the game folder itself for "launch.exe"/"readme.txt",
// Bin for everything else (substring tests on the lower-cased name).
GameFolder GameSubfolder(const std::string& targetName);

// "Resources\", "" or "Bin\": the part of a path between a root and the file name.
std::string SubfolderPrefix(GameFolder folder);

// InstallDir + "\Resources\" + name, InstallDir + "\" + name or InstallDir + "\Bin\" + name.
std::string InstalledPath(const std::string& installDir, const std::string& targetName);

// The old copy on a game disc: DiscRoot ("E:\\") + the same folder + name.
std::string DiscPath(const std::string& discRoot, const std::string& targetName);

// False for a name that could put a file outside its folder or nowhere.
bool IsSafeTargetName(const std::string& targetName);

// The same for the name as the system reads it (WideName of the system services): false for a
// device name, whatever bytes spelled it in the active code page, and for a name that may be
// another file's short name ("TQ00~1.MRF").
bool IsSafeWideName(const std::u16string& name);

// The longest full path the ANSI functions of the system take, and how much the temporary
// file's name (".mendlet-" and 16 hexadecimal digits) adds to a game file's path.
constexpr size_t kLongestPath = 259;
constexpr size_t kTempSuffixLength = 25;

enum class GameFileName { Safe, Unsafe, TooLong };

// The one check of a game file's name, wherever the name comes from: IsSafeTargetName,
// IsSafeWideName on the system's reading of it, and, once the game's folder is known, room for
// its installed path with the temporary file's suffix.
GameFileName CheckGameFileName(SystemServices& os, const std::string& name,
                               const std::optional<std::string>& installDir = std::nullopt);

}  // namespace mendlet
