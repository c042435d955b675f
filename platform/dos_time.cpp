// DOS words to local time. The stub stamps every file it writes through here, so the checks are
// made on the fields themselves rather than by asking mktime whether it had to normalise: a
// moment in a summer-time gap is still the day and minute the words name.
#include "platform/dos_time.h"

namespace {

constexpr std::uint8_t days_in[12] = {31, 29, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};

bool is_leap(int year) {
    return (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
}

} // namespace

bool dos_stamp_to_tm(std::uint16_t time, std::uint16_t date, struct tm* out) {
    int seconds = (time & 0x1F) * 2;
    int minute = (time >> 5) & 0x3F;
    int hour = time >> 11;
    int day = date & 0x1F;
    int month = (date >> 5) & 0x0F;
    int year = 1980 + (date >> 9);
    *out = {};
    out->tm_year = year - 1900;
    out->tm_mon = month - 1;
    out->tm_mday = day;
    out->tm_hour = hour;
    out->tm_min = minute;
    out->tm_sec = seconds;
    out->tm_isdst = -1; // let the zone say whether summer time applied on that day
    if (month < 1 || month > 12 || day < 1 || day > days_in[month - 1]) return false;
    if (month == 2 && day == 29 && !is_leap(year)) return false;
    return hour <= 23 && minute <= 59 && seconds <= 58;
}

std::int64_t dos_stamp_to_time(std::uint16_t time, std::uint16_t date) {
    struct tm local;
    if (!dos_stamp_to_tm(time, date, &local)) return -1;
    time_t result = mktime(&local);
    return result == static_cast<time_t>(-1) ? -1 : static_cast<std::int64_t>(result);
}
