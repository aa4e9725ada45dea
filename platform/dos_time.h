#pragma once
// MS-DOS date and time, as PAD files carry them: the date in the high 16 bits (year - 1980,
// month, day), the time in the low 16 bits (hour, minute, seconds / 2). Conversions to and from
// seconds since 1970 treat the DOS value as the same wall-clock time, with no time zone.

#include <cstdint>
#include <optional>

namespace mendlet {

uint32_t DosDateTime(int year, int month, int day, int hour, int minute, int second);

// Nothing for a value that names no real date and time.
std::optional<int64_t> DosToUnix(uint32_t dosDateTime);

// Nothing outside the years DOS can hold (1980 to 2107).
std::optional<uint32_t> UnixToDos(int64_t seconds);

}  // namespace mendlet
