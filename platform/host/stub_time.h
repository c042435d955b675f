// Local time for the static stub: a DOS stamp's wall-clock time turned into seconds since the
// epoch, by the zone the system is set to.
//
// Data model:
//   zone     read once from TZ, as the C library reads it: unset means /etc/localtime; ":name" or
//            "name" names a zone file (absolute, or below /usr/share/zoneinfo); anything that
//            is no readable file is a POSIX rule string ("EST5EDT,M3.2.0,M11.1.0"). A zone
//            that cannot be had at all is UTC.
//   file     a TZif file (version 1, or the 64-bit data of version 2 and later): its
//            transitions give the UTC offset up to the last one, and its footer's POSIX rule
//            the offset after it (slim files stop their transitions early and rely on it).
//   rule     a POSIX TZ string: standard and summer offsets, and the summer period's start
//            and end as Mm.w.d, Jn or n dates with optional times.
//
// The stub replaces the C library's mktime with this (stub_mktime.cpp): the library's zone
// code costs the stub a fifth of its size limit. The host tests compare it with the system's
// mktime over many zones and dates.
#pragma once

#include <cstdint>

// Seconds since the epoch of a wall-clock time given as seconds since the epoch read as UTC
// (days_from_civil * 86400 + time of day). A time that falls into a summer-time gap or
// overlap gets one of its two readings.
std::int64_t local_to_utc(std::int64_t local_seconds);

// Days from 1970-01-01 to a proleptic Gregorian date (month 1-12, or 13 for January of the next
// year; day may be 0, the last of the month before, or run past the month).
std::int64_t days_from_civil(std::int64_t year, int month, int day);

// Forgets the zone read so far; the next call reads TZ again. For the tests.
void local_zone_reset();
