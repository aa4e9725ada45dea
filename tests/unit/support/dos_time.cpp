/*
 * Converts between packed MS-DOS times and Unix seconds, using timegm and gmtime_r so that the
 * machine's time zone plays no part. The date fills the high 16 bits and the time the low 16;
 * seconds are stored halved, so 59 comes back as 58.
 */
#include "support/dos_time.h"

#include <ctime>

namespace mendlet::test {

std::optional<int64_t> DosToUnix(uint32_t dosDateTime) {
    uint32_t date = dosDateTime >> 16, time = dosDateTime & 0xFFFF;
    int day = static_cast<int>(date & 31), month = static_cast<int>((date >> 5) & 15);
    int year = static_cast<int>(date >> 9) + 1980;
    int hour = static_cast<int>(time >> 11), minute = static_cast<int>((time >> 5) & 63);
    int second = static_cast<int>(time & 31) * 2;
    // The day has no upper check beyond its five bits: timegm carries 31 February over into March.
    if (day < 1 || month < 1 || month > 12 || hour > 23 || minute > 59 || second > 59) return std::nullopt;
    std::tm tm{};
    tm.tm_year = year - 1900;
    tm.tm_mon = month - 1;
    tm.tm_mday = day;
    tm.tm_hour = hour;
    tm.tm_min = minute;
    tm.tm_sec = second;
    return static_cast<int64_t>(::timegm(&tm));
}

uint32_t UnixToDos(int64_t seconds) {
    time_t t = static_cast<time_t>(seconds);
    std::tm tm{};
    ::gmtime_r(&t, &tm);
    return DosDateTime(tm.tm_year + 1900, tm.tm_mon + 1, tm.tm_mday, tm.tm_hour, tm.tm_min, tm.tm_sec);
}

uint32_t DosDateTime(int year, int month, int day, int hour, int minute, int second) {
    // Years count from 1980: 1 January 2000 gives (20 << 9) | (1 << 5) | 1, which is 0x2821.
    uint32_t date = static_cast<uint32_t>(((year - 1980) << 9) | (month << 5) | day);
    uint32_t time = static_cast<uint32_t>((hour << 11) | (minute << 5) | (second / 2));
    return (date << 16) | time;
}

}  // namespace mendlet::test
