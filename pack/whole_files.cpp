/*
 * Moves whole files between disk and memory in binary and turns paths into text for messages;
 * failures to open, read or write come back as false with a reason.
 */
#include "pack/whole_files.h"

#include <fstream>
#include <new>

#include "platform/huge_pages.h"

namespace fs = std::filesystem;

namespace mendlet::pack {

std::string Shown(const fs::path& path) { return path.string(); }

bool ReadWholeFile(const fs::path& path, std::vector<uint8_t>& bytes, std::string& error) {
    std::ifstream in(path, std::ios::binary | std::ios::ate);
    if (!in) {
        error = "cannot read " + Shown(path);
        return false;
    }
    const auto size = static_cast<uint64_t>(in.tellg());
    if (size > bytes.max_size()) throw std::bad_alloc();  // a 32-bit process cannot hold it
    if (bytes.capacity() < size) {  // fresh memory, advised before the first touch
        std::vector<uint8_t> fresh;
        fresh.reserve(static_cast<size_t>(size));
        // The resize below writes zeros into this memory, so the advice must come between it and
        // reserve. A vector with room enough is reused as it is.
        AdviseHugePages(fresh.data(), static_cast<size_t>(size));
        bytes = std::move(fresh);
    }
    bytes.resize(static_cast<size_t>(size));
    in.seekg(0);
    // An empty file skips the read and succeeds with no bytes; one that gives fewer than size
    // bytes fails.
    if (size > 0 && !in.read(reinterpret_cast<char*>(bytes.data()), static_cast<std::streamsize>(size))) {
        error = "cannot read " + Shown(path);
        return false;
    }
    return true;
}

bool WriteWholeFile(const fs::path& path, const std::string& bytes, std::string& error) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    // flush brings out errors of buffered bytes here; left to the destructor, they would go
    // unseen.
    if (!out.write(bytes.data(), static_cast<std::streamsize>(bytes.size())) || !out.flush()) {
        error = "cannot write " + Shown(path);
        return false;
    }
    return true;
}

}  // namespace mendlet::pack
