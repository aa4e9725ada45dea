#pragma once
// MS-DOS date and time <-> seconds since 1970, the local time taken as UTC (as under TZ=UTC).

#include <cstdint>
#include <optional>

namespace mendlet::test {

std::optional<int64_t> DosToUnix(uint32_t dosDateTime);
uint32_t UnixToDos(int64_t seconds);
uint32_t DosDateTime(int year, int month, int day, int hour, int minute, int second);

}  // namespace mendlet::test
