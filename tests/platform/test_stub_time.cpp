// The static stub's local time against the system's mktime, zone by zone, over the years a
// DOS stamp can name (1980-2107: past the last transition of every zone file, so the files'
// footer rules are exercised too).
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <random>
#include <string>

#include "platform/host/stub_time.h"
#include "tests/support/test_support.h"

namespace {

long system_offset(time_t t) {
    struct tm parts {};
    localtime_r(&t, &parts);
    return parts.tm_gmtoff;
}

// Compares the stub with the system for wall-clock times of one zone. Times within two hours
// of a change of offset are skipped: in a gap or an overlap both answers are allowed.
void expect_same_as_system(const char* tz, unsigned seed, int samples) {
    ZoneScope scope(tz, local_zone_reset); // the stub reads its zone again
    std::mt19937 rng(seed);
    int compared = 0;
    for (int i = 0; i < samples; ++i) {
        int year = 1980 + int(rng() % 128);
        int month = 1 + int(rng() % 12);
        int day = 1 + int(rng() % 28);
        int hour = int(rng() % 24), minute = int(rng() % 60), second = int(rng() % 30) * 2;
        time_t expected = local_moment(year, month, day, hour, minute, second);
        if (system_offset(expected - 7200) != system_offset(expected + 7200)) continue;
        std::int64_t local =
            days_from_civil(year, month, day) * 86400 + hour * 3600 + minute * 60 + second;
        ASSERT_EQ(local_to_utc(local), std::int64_t(expected))
            << "TZ=" << (tz ? tz : "(unset)") << " seed " << seed << " " << year << "-" << month
            << "-" << day << " " << hour << ":" << minute << ":" << second;
        ++compared;
    }
    EXPECT_GT(compared, samples / 2) << tz;
}

TEST(StubTime, DaysFromCivil) {
    struct {
        int year, month, day;
        std::int64_t days;
    } cases[] = {
        {1970, 1, 1, 0},     {1980, 1, 1, 3652},    {2000, 2, 29, 11016},
        {2000, 3, 1, 11017}, {2107, 12, 31, 50402}, {1969, 12, 31, -1},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(days_from_civil(c.year, c.month, c.day), c.days)
            << c.year << "-" << c.month << "-" << c.day;
    }
}

TEST(StubTime, ZoneFilesMatchTheSystem) {
    const char* zones[] = {
        "Europe/Berlin", "America/New_York",  "Australia/Sydney",
        "Asia/Kolkata",  "America/St_Johns",  "Pacific/Chatham",
        "Europe/Dublin", "America/Sao_Paulo", "Asia/Tehran",
        "UTC",           ":Asia/Tokyo",       "/usr/share/zoneinfo/Europe/London",
    };
    unsigned seed = std::random_device{}();
    for (const char* tz : zones) expect_same_as_system(tz, seed, 400);
}

TEST(StubTime, PosixRuleStringsMatchTheSystem) {
    const char* rules[] = {
        "EST5EDT,M3.2.0,M11.1.0",
        "CET-1CEST,M3.5.0,M10.5.0/3",
        "<+0330>-3:30",
        "AEST-10AEDT,M10.1.0,M4.1.0/3",
        "XYZ3",
        "ABC-5:30",
        "NZST-12NZDT,M9.5.0,M4.1.0/3",
        "JST-9",
        "WART4WARST,J1/0,J365/25",
        "ABC+3DEF+2,100/2,250/3",
    };
    unsigned seed = std::random_device{}();
    for (const char* tz : rules) expect_same_as_system(tz, seed, 400);
}

// On the days the offset changes, every wall-clock time that has exactly one reading, to the
// minute, from the slim file's footer rule and from full zone files alike.
TEST(StubTime, EveryUnambiguousMinuteOfTheChangeDays) {
    for (const char* tz : {"Europe/Berlin", "Australia/Sydney", "America/Sao_Paulo",
                           "CET-1CEST,M3.5.0,M10.5.0/3", "WART4WARST,J1/0,J365/25"}) {
        ZoneScope scope(tz, local_zone_reset);
        for (int year : {1985, 2001, 2030, 2100}) {
            std::int64_t first = days_from_civil(year, 1, 1);
            for (std::int64_t day = first; day < first + 365; ++day) {
                std::int64_t noon = day * 86400 + 43200;
                long before = system_offset(time_t(noon - 86400 - system_offset(time_t(noon))));
                long after = system_offset(time_t(noon - system_offset(time_t(noon))));
                if (before == after) continue;
                for (int minute = 0; minute < 24 * 60; ++minute) {
                    std::int64_t local = day * 86400 + minute * 60;
                    int readings = 0;
                    std::int64_t reading = 0;
                    for (long o : {before, after}) {
                        if (system_offset(time_t(local - o)) == o) {
                            ++readings;
                            reading = local - o;
                        }
                    }
                    if (readings != 1 || before == after) continue;
                    ASSERT_EQ(local_to_utc(local), reading)
                        << tz << " day " << day << " minute " << minute;
                }
            }
        }
    }
}

TEST(StubTime, NoZoneAtAllIsUtc) {
    for (const char* tz : {"", ":", "Nowhere/Atlantis", "../../etc/passwd"}) {
        ZoneScope scope(tz, local_zone_reset);
        EXPECT_EQ(local_to_utc(1000000000), 1000000000) << tz;
    }
}

// A zone name is looked up below the zone folder in a path buffer of 256 bytes, 20 of them the
// folder's: a name of up to 235 bytes is looked up, a longer one is no zone file (and no rule).
// "./" and "//" lengthen Europe/Berlin to each length without changing the file it names.
TEST(StubTime, ZoneNamesAtTheirBound) {
    const std::int64_t local = days_from_civil(2020, 7, 1) * 86400 + 12 * 3600; // summer: +2 h
    for (std::size_t length : {234, 235, 236, 237}) {
        std::string name = length % 2 ? "Europe/Berlin" : "Europe//Berlin";
        while (name.size() < length) name = "./" + name;
        ASSERT_EQ(name.size(), length);
        ZoneScope scope(name.c_str(), local_zone_reset);
        EXPECT_EQ(local_to_utc(local), length <= 235 ? local - 7200 : local) << length;
    }
}

// A slim zone file keeps only the transitions up to its last change of rules and leaves the
// rest to its footer, as many systems ship them. Made here with the system's zone compiler.
TEST(StubTime, SlimZoneFilesUseTheirFooterRule) {
    std::string dir = testing::TempDir() + "stub_time_zones";
    std::string source = dir + ".zi";
    FILE* f = std::fopen(source.c_str(), "w");
    ASSERT_NE(f, nullptr);
    std::fputs("Rule EU 1981 max - Mar lastSun 1:00u 1:00 S\n"
               "Rule EU 1996 max - Oct lastSun 1:00u 0 -\n"
               "Zone Test/Slim 1:00 EU CE%sT\n",
               f);
    std::fclose(f);
    std::string command = "zic -b slim -d " + dir + " " + source + " 2>/dev/null";
    if (std::system(command.c_str()) != 0) GTEST_SKIP() << "no zone compiler";
    std::string tz = dir + "/Test/Slim";
    unsigned seed = std::random_device{}();
    expect_same_as_system(tz.c_str(), seed, 600);
}

} // namespace
