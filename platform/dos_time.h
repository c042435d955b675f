// DOS date and time words, the stamps that payload entries and LZH headers carry, and the local
// time they name.
//
// Data model:
//   time word  hours in bits 15-11, minutes 10-5, seconds/2 4-0 (two-second steps)
//   date word  year - 1980 in bits 15-9, month 8-5 (1-12), day 4-0 (1-31)
//   The words are local time without a zone: whether summer time applied on that day is for
//   the zone to say. They reach from 1980-01-01 00:00:00 to 2107-12-31 23:59:58, and some
//   words name no real moment (month 0 or above 12, a day the month lacks, hour above 23,
//   minute above 59, seconds/2 above 29).
#pragma once

#include <time.h>

#include <cstdint>

// The broken-down local time the words name, filled in whatever the words hold (tm_isdst -1,
// for the zone to decide); true when it is a real date and time.
bool dos_stamp_to_tm(std::uint16_t time, std::uint16_t date, struct tm* out);
// Seconds since the epoch for the words read as local time, or -1 when they name no real date
// or time.
std::int64_t dos_stamp_to_time(std::uint16_t time, std::uint16_t date);
// The words for a moment in local time, as near as DOS can stamp it: before 1980 it is
// 1980-01-01 00:00:00, after 2107 it is 2107-12-31 23:59:58; odd seconds (and a leap second)
// round down to the two-second step below.
void dos_stamp_from_time(time_t when, std::uint16_t* time, std::uint16_t* date);
