#pragma once

#include <array>
#include <cstdint>
#include <string>

namespace mendlet {

constexpr uint32_t kDiscOne = 1;  // "cd01.idx" found
constexpr uint32_t kDiscTwo = 2;  // "cd02.idx" found
constexpr int kMaxDiscDrives = 10;

struct DiscDrive {
    std::string Root;      // as the platform lists it ("E:\"); empty when not in use
    int32_t Present = 0;   // 1 when a marker was found at the last probe
    uint32_t DiscMask = 0; // kDiscOne | kDiscTwo
};

using DiscDriveTable = std::array<DiscDrive, kMaxDiscDrives>;

}  // namespace mendlet
