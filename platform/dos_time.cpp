/*
 * Packs and unpacks DOS date-time values by shifts and masks, leaving the calendar arithmetic to
 * chrono's day counts. Packing halves the seconds, so an odd second comes back from a round trip
 * one lower.
 */
#include "platform/dos_time.h"

#include <chrono>

namespace mendlet {

using namespace std::chrono;

uint32_t DosDateTime(int year, int month, int day, int hour, int minute, int second) {
    // No range check here: 2000-01-01 12:30:10 gives date 0x2821 and time 0x63C5, but a year
    // before 1980 or after 2107 would spoil the packed fields.
    uint32_t date = static_cast<uint32_t>(((year - 1980) << 9) | (month << 5) | day);
    uint32_t time = static_cast<uint32_t>((hour << 11) | (minute << 5) | (second / 2));
    return (date << 16) | time;
}

std::optional<int64_t> DosToUnix(uint32_t dosDateTime) {
    const uint32_t date = dosDateTime >> 16, time = dosDateTime & 0xFFFF;
    const year_month_day ymd{year{static_cast<int>(date >> 9) + 1980}, month{(date >> 5) & 15}, day{date & 31}};
    const uint32_t hour = time >> 11, minute = (time >> 5) & 63, second = (time & 31) * 2;
    // The bit fields can hold month 0 or 15, day 0 and second 62.
    if (!ymd.ok() || hour > 23 || minute > 59 || second > 59) return std::nullopt;
    const int64_t days = sys_days{ymd}.time_since_epoch().count();
    return days * 86400 + hour * 3600 + minute * 60 + second;
}

std::optional<uint32_t> UnixToDos(int64_t seconds) {
    // Rounds down, so that inDay stays within 0 to 86399: -1 gives day -1 and second 86399.
    const int64_t dayNumber = seconds >= 0 ? seconds / 86400 : -((-seconds + 86399) / 86400);
    const int64_t inDay = seconds - dayNumber * 86400;
    const year_month_day ymd{sys_days{days{dayNumber}}};
    const int y = static_cast<int>(ymd.year());
    if (y < 1980 || y > 2107) return std::nullopt;
    return DosDateTime(y, static_cast<int>(static_cast<unsigned>(ymd.month())),
                       static_cast<int>(static_cast<unsigned>(ymd.day())), static_cast<int>(inDay / 3600),
                       static_cast<int>(inDay / 60 % 60), static_cast<int>(inDay % 60));
}

}  // namespace mendlet
