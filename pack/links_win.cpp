#include "pack/links.h"

#include <windows.h>

namespace mendlet::pack {

// GetFileAttributesW reports the link's own attributes: it does not follow reparse points.
bool IsLink(const std::filesystem::path& path, std::error_code& ec) {
    const DWORD attributes = ::GetFileAttributesW(path.c_str());
    if (attributes == INVALID_FILE_ATTRIBUTES) {
        ec.assign(static_cast<int>(::GetLastError()), std::system_category());
        return false;
    }
    ec.clear();
    return (attributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0;
}

}  // namespace mendlet::pack
