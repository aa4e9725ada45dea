#pragma once
// Files read and written whole, and paths as the tool's messages show them.

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

namespace mendlet::pack {

// Reads a whole file; false with a reason when it cannot.
bool ReadWholeFile(const std::filesystem::path& path, std::vector<uint8_t>& bytes, std::string& error);

bool WriteWholeFile(const std::filesystem::path& path, const std::string& bytes, std::string& error);

// A path as the messages show it.
std::string Shown(const std::filesystem::path& path);

}  // namespace mendlet::pack
