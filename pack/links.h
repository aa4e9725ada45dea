#pragma once
// Links as the tool meets them: refused, never followed, never removed through. Each entry is
// judged by its own attributes: MinGW's std::filesystem::symlink_status follows links and
// junctions as stat does, and would call a junction to another folder a folder.
//
// A folder is walked through open handles (links_posix.cpp, links_win.cpp): each entry is named
// relative to its folder's handle and removed by that name or its own handle, so that a link made
// between the check and the removal is refused or removed itself, never followed.

#include <filesystem>
#include <functional>
#include <string>
#include <system_error>

#include "pack/outcome.h"

namespace mendlet::pack {

// Whether path itself is a symbolic link, a junction or another reparse point; false with ec set
// when nothing is there or its attributes cannot be read.
bool IsLink(const std::filesystem::path& path, std::error_code& ec);

// The first link in folder or below it, folder itself included, in link; empty when there is
// none. False with the reason when a folder cannot be listed or an entry cannot be read.
bool FindLink(const std::filesystem::path& folder, std::filesystem::path& link, std::string& error);

// Called with each entry, folder included, once it was judged no link and before what it holds
// is walked or it is removed: where a test swaps it for a link.
using OnChecked = std::function<void(const std::filesystem::path& entry)>;

// Removes folder and everything in it, each entry checked by its own attributes before it is
// entered: Refused at a link, Failed when something cannot be listed or removed; error says
// which. Call FindLink first so that a refusal leaves everything in place.
Outcome RemoveWithoutLinks(const std::filesystem::path& folder, std::string& error, const OnChecked& onChecked = {});

}  // namespace mendlet::pack
