#pragma once
// The scan of the PAD folder into the disc-1 and disc-2 lists, and where game files live.

#include <cstdint>
#include <string>

#include "app/run_context.h"

namespace mendlet {

enum class GameFolder { Resources, Bin, Root };

// Lists the PAD folder of the installed base version and files every PAD file under its disc.
// Ends the run for an unknown installed version or an unsafe target name.
void ScanPatchSet(RunContext& run);

// Reads one PAD file's header and appends its record to the list of its disc. False (after
// its own message) when the file cannot be opened or is shorter than its header, and when its
// target name is unsafe, which also ends the run.
bool ReadPadHeader(RunContext& run, const std::string& path);

// True for the names of the game's first disc (compared after lower-casing).
bool IsDiscOneName(const std::string& targetName);

// Resources for ".mrf"/".loc" names, the game folder itself for "launch.exe"/"readme.txt",
// Bin for everything else (substring tests on the lower-cased name).
GameFolder GameSubfolder(const std::string& targetName);

// "Resources\", "" or "Bin\": the part of a path between a root and the file name.
std::string SubfolderPrefix(GameFolder folder);

// InstallDir + "\Resources\" + name, InstallDir + "\" + name or InstallDir + "\Bin\" + name.
std::string InstalledPath(const std::string& installDir, const std::string& targetName);

// Size of the installed game file, 0 when it cannot be opened.
int64_t InstalledSize(RunContext& run, const std::string& targetName);

// False for a name that could put a file outside its folder or nowhere.
bool IsSafeTargetName(const std::string& targetName);

}  // namespace mendlet
