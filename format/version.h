#pragma once
// The programs' version, mendlet.exe's and mendlet-pack's alike, is set once, in the build
// (CMake's project version).

#ifndef MENDLET_VERSION
#error "MENDLET_VERSION comes from the build (CMake)"
#endif

namespace mendlet {

inline constexpr const char* kProgramVersion = MENDLET_VERSION;

}  // namespace mendlet
