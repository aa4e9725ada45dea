#pragma once
// The host of the game's web site is a build setting (CMake cache variable MENDLET_WEB_HOST).

#include <string>

#ifndef MENDLET_WEB_HOST
#error "MENDLET_WEB_HOST comes from the build (CMake)"
#endif

namespace mendlet {

inline std::string WebAddress(const std::string& page) {
    return std::string("http://") + MENDLET_WEB_HOST + "/" + page;
}

}  // namespace mendlet
