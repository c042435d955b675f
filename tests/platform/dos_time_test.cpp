// DOS stamps from moments: the clamps at both ends of what the words can hold, and the round
// trip through local time on both sides of summer time. (Words to moments, and which words are
// refused, are held against the file system in drives_test.)
#include <gtest/gtest.h>

#include <cstdint>
#include <ctime>

#include "platform/dos_time.h"
#include "tests/support/test_support.h"

namespace {

TEST(DosTime, MomentsBecomeTheNearestWordsDosCanHold) {
    ZoneScope zone("UTC0");
    struct {
        const char* what;
        time_t when;
        std::uint16_t time, date;
    } cases[] = {
        {"the epoch", 0, 0, dos_words_date(1980, 1, 1)},
        {"the last second before 1980", utc_moment(1979, 12, 31, 23, 59, 59), 0,
         dos_words_date(1980, 1, 1)},
        {"the first DOS moment", utc_moment(1980, 1, 1, 0, 0, 0), 0, dos_words_date(1980, 1, 1)},
        {"an odd second rounds down", utc_moment(1994, 7, 14, 13, 37, 43),
         dos_words_time(13, 37, 42), dos_words_date(1994, 7, 14)},
        {"a leap day", utc_moment(2000, 2, 29, 6, 5, 4), dos_words_time(6, 5, 4),
         dos_words_date(2000, 2, 29)},
        {"the last DOS moment", utc_moment(2107, 12, 31, 23, 59, 59), dos_words_time(23, 59, 58),
         dos_words_date(2107, 12, 31)},
        {"after 2107", utc_moment(2108, 1, 1, 0, 0, 0), dos_words_time(23, 59, 58),
         dos_words_date(2107, 12, 31)},
        {"far after 2107", utc_moment(2400, 6, 1, 12, 0, 0), dos_words_time(23, 59, 58),
         dos_words_date(2107, 12, 31)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        std::uint16_t time = 0xFFFF, date = 0xFFFF;
        dos_stamp_from_time(c.when, &time, &date);
        EXPECT_EQ(time, c.time);
        EXPECT_EQ(date, c.date);
    }
}

// The words are local time both ways, so moments in summer and in winter, and on either side
// of each change, come back as themselves (to the two-second step) in a zone with summer time.
// (The hour that autumn repeats is left out: its words name two moments.)
TEST(DosTime, WordsRoundTripThroughLocalTime) {
    ZoneScope zone("Europe/Berlin");
    const time_t moments[] = {
        utc_moment(1999, 1, 15, 11, 30, 10),  utc_moment(1999, 7, 15, 11, 30, 11),
        utc_moment(2024, 3, 31, 0, 59, 58),   utc_moment(2024, 3, 31, 1, 0, 0),
        utc_moment(2024, 10, 26, 23, 59, 58), utc_moment(2024, 10, 27, 2, 0, 0)};
    for (time_t when : moments) {
        SCOPED_TRACE(when);
        std::uint16_t time, date;
        dos_stamp_from_time(when, &time, &date);
        EXPECT_EQ(dos_stamp_to_time(time, date), std::int64_t(when - when % 2));
    }
}

// Words that name no real moment are refused but still spelled out, for readers that pass them
// on as they are.
TEST(DosTime, RefusedWordsStillFillTheFields) {
    struct tm t;
    EXPECT_FALSE(dos_stamp_to_tm(dos_words_time(25, 61, 62), dos_words_date(2001, 13, 0), &t));
    EXPECT_EQ(t.tm_year, 101);
    EXPECT_EQ(t.tm_mon, 12);
    EXPECT_EQ(t.tm_mday, 0);
    EXPECT_EQ(t.tm_hour, 25);
    EXPECT_EQ(t.tm_min, 61);
    EXPECT_EQ(t.tm_sec, 62);
    EXPECT_EQ(t.tm_isdst, -1);
    EXPECT_EQ(dos_stamp_to_time(dos_words_time(25, 61, 62), dos_words_date(2001, 13, 0)), -1);
}

} // namespace
