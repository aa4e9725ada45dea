#include "pack/links.h"

#ifndef _WIN32  // the Win32 version is in links_win.cpp

namespace mendlet::pack {

bool IsLink(const std::filesystem::path& path, std::error_code& ec) {
    return std::filesystem::is_symlink(std::filesystem::symlink_status(path, ec));
}

}  // namespace mendlet::pack

#endif
