// The static stub's mktime, in place of the C library's (see stub_time.h for why). The stub's
// one caller gives normal fields with tm_isdst -1 and reads only the result; months out of
// range are folded into the year, days and times may run over as the standard allows.
#include <ctime>

#include "platform/host/stub_time.h"

extern "C" time_t mktime(struct tm* t) {
    std::int64_t year = std::int64_t(t->tm_year) + 1900 + t->tm_mon / 12;
    int month = t->tm_mon % 12;
    if (month < 0) {
        month += 12;
        --year;
    }
    std::int64_t local = days_from_civil(year, month + 1, 1) * 86400 +
                         std::int64_t(t->tm_mday - 1) * 86400 + std::int64_t(t->tm_hour) * 3600 +
                         std::int64_t(t->tm_min) * 60 + t->tm_sec;
    return time_t(local_to_utc(local));
}
