#pragma once
// The host of the game's web site is a build setting (CMake cache variable MENDLET_WEB_HOST).

#include <string>

#include "platform/screens.h"

#ifndef MENDLET_WEB_HOST
#error "MENDLET_WEB_HOST comes from the build (CMake)"
#endif

namespace mendlet {

inline std::string WebAddress(const std::string& page) {
    return std::string("http://") + MENDLET_WEB_HOST + "/" + page;
}

// A picture link's page, opened by the desktop's shell; where it cannot be asked, the address
// is shown in a box of owner's for the player to copy.
void OpenWebPage(Screens& screens, Owner owner, const std::string& url);

}  // namespace mendlet
