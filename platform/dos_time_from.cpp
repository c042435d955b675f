// Local time to DOS words. A file of its own, so that the stub, which only reads stamps, never
// links the C library's localtime.
#include "platform/dos_time.h"

void dos_stamp_from_time(time_t when, std::uint16_t* time, std::uint16_t* date) {
    struct tm t = {};
    if (!localtime_r(&when, &t) || t.tm_year < 80) {
        *time = 0;
        *date = (1 << 5) | 1; // 1980-01-01, the first day DOS can stamp
        return;
    }
    if (t.tm_year > 207) {
        *time = static_cast<std::uint16_t>((23 << 11) | (59 << 5) | 29);
        *date = static_cast<std::uint16_t>((127 << 9) | (12 << 5) | 31);
        return;
    }
    int seconds = t.tm_sec < 59 ? t.tm_sec : 59;
    *time = static_cast<std::uint16_t>((t.tm_hour << 11) | (t.tm_min << 5) | (seconds / 2));
    *date = static_cast<std::uint16_t>(((t.tm_year - 80) << 9) | ((t.tm_mon + 1) << 5) | t.tm_mday);
}
