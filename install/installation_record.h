#pragma once
// The game's registry record: HKEY_LOCAL_MACHINE\Software\Brixomund\TamselQuorridge, values
// InstallPath, Language, Version and Patch, read through a 1024-byte buffer.

#include <optional>
#include <string>
#include <vector>

#include "run/error_report.h"
#include "run/run_context.h"

namespace mendlet {

inline constexpr const char* kRecordKey = "Software\\Brixomund\\TamselQuorridge";
inline constexpr uint32_t kRecordBufferSize = 1024;

inline constexpr const char* kNotFoundMessage =
    "Can not find Tamsel Quorridge on your computer.\nYou need to install the game in order to use this update!";
inline constexpr const char* kRegistryErrorMessage = "Error while accessing registry.";

// Finds the game folder: sets InstallDir (one trailing backslash removed) and creates
// InstallDir\Resources when it is missing. False when there is no usable game folder; a game
// folder reached through a link is refused with its own message, which ends the run.
bool LocateInstallation(RunContext& run);

// Every folder on the way to the game files: above, those on the game folder's path after the
// drive's root; game, the game folder, then its Bin and Resources.
FoldersToHold GameFolders(const std::string& installDir);

// The first folder on the way to the game files (the game folder's path, the game folder, its
// Bin and Resources) that is a junction or symbolic link; empty when none is. This program
// runs with administrator rights: through such a link another user could have it change files
// anywhere.
std::string LinkedGameFolder(SystemServices& os, const std::string& installDir);

// The refusal of a game folder reached through a link; outcome says what became of the game.
std::string LinkedFolderMessage(const std::string& folder, const std::string& outcome = kNoChangesDone);

// A record value as text, or nothing when it cannot be read (nor, with createIfMissing,
// created empty). A value too large for the buffer is never overwritten.
std::optional<std::string> ReadRecordValue(RunContext& run, const std::string& name, bool createIfMissing);

// Records the new version after a successful update. False on the first refused step.
bool WriteInstallationRecord(RunContext& run);

}  // namespace mendlet
