#pragma once
// Produces, replaces or deletes one game file from its PAD file and the old copy on the disc.

#include <cstdint>
#include <functional>
#include <string>

#include "format/hash_list.h"
#include "format/hashes.h"
#include "run/patch_record.h"
#include "run/run_context.h"

namespace mendlet {

// The refusal of a game file that is a link, or lies outside the game's held folders; the
// failure's outcome follows it.
std::string LinkedFileMessage(const std::string& path);

// How a game file stands against a listed size and hash.
enum class ListedFile { Holds, Differs, Missing };
// Reads the file whole only when its size is right; onBytes hears of every stretch read. It only
// opens and reads the file, so that several threads may compare at once, each with its hasher.
ListedFile CompareWithList(RunContext& run, FileHasher& hasher, const std::string& path, uint64_t size,
                           const std::string& hash, const std::function<void(uint32_t bytes)>& onBytes = {});

// With the medium's hash list: true when the record needs no work, because its game file holds
// the listed bytes already (kinds A and P; only its time is set, if it differs) or is gone
// already (kind D): a run repeated after an interruption goes on where the last one stopped.
bool AlreadyNew(RunContext& run, const PatchRecord& record);

// Puts a listed game file that its disc holds unchanged back in place, copied from the disc and
// checked against the list as it is written. 1 when done, 0 when it failed (already reported)
// or was cancelled.
int CopyGameFile(RunContext& run, const HashEntry& game);

// Carries out one record, its old copy read from where its Source says: the disc, asked for
// first, or the installed game file, and then from the disc after all (checked and asked for
// then) when the new file made from the installed one does not come out as listed. 1 when the
// record was carried out, 0 when it failed (already reported) or was cancelled.
int ApplyPatchRecord(RunContext& run, const PatchRecord& record, uint32_t disc);

}  // namespace mendlet
