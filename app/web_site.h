#pragma once
// The host of the game's web site is a build setting (CMake cache variable MENDLET_WEB_HOST).

#include <string>

#ifndef MENDLET_WEB_HOST
#define MENDLET_WEB_HOST "www.tamselquorridge.com"
#endif

namespace mendlet {

inline std::string WebAddress(const std::string& page) {
    return std::string("http://") + MENDLET_WEB_HOST + "/" + page;
}

}  // namespace mendlet
