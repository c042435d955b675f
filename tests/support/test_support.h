// Helpers every test program shares: a fresh platform double, temporary directories, files,
// and text dumps of the screen.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <ctime>
#include <string>
#include <vector>

#include "platform/double/test_double.h"

// Resets the test double (see platform/double/test_double.h) and makes a key script that runs
// out fail the running test.
void platform_reset();

// A fixture whose every test starts on a freshly reset double.
class PlatformTest : public ::testing::Test {
  protected:
    void SetUp() override { platform_reset(); }
};

// A directory that exists for the life of the object and is removed with its contents after.
struct TempDir {
    TempDir();
    ~TempDir();
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;
    std::string path;
    std::string operator/(const std::string& name) const { return path + "/" + name; }
};

// TZ set (nullptr: unset) for the life of the object, the C library told at once; the old value
// comes back at the end. on_change, when given, runs after each change, for zone caches that
// tzset does not reach.
struct ZoneScope {
    explicit ZoneScope(const char* tz, void (*on_change)() = nullptr);
    ~ZoneScope();
    ZoneScope(const ZoneScope&) = delete;
    ZoneScope& operator=(const ZoneScope&) = delete;
    std::string saved;
    bool had;
    void (*on_change)();
};

// The process's umask set to mask for the life of the object; the old one comes back at the end.
struct UmaskScope {
    explicit UmaskScope(unsigned mask);
    ~UmaskScope();
    UmaskScope(const UmaskScope&) = delete;
    UmaskScope& operator=(const UmaskScope&) = delete;
    unsigned saved;
};
// The permission bits (0777 part) of a host file, or -1 when it cannot be read.
int host_file_permissions(const std::string& host_path);

// A wall-clock moment (month and day from 1, as written) read as UTC, and as local time in the
// current TZ, whether summer time is on left for mktime to find.
std::time_t utc_moment(int year, int month, int day, int hour, int minute, int second);
std::time_t local_moment(int year, int month, int day, int hour, int minute, int second);

// The DOS words of a wall-clock time and date, packed field by field (no range checks, so
// words that name no real moment can be made too).
constexpr std::uint16_t dos_words_time(int hour, int minute, int second) {
    return std::uint16_t(hour << 11 | minute << 5 | second / 2);
}
constexpr std::uint16_t dos_words_date(int year, int month, int day) {
    return std::uint16_t((year - 1980) << 9 | month << 5 | day);
}

// Removes a file or a directory tree; missing is fine.
void remove_tree(const std::string& host_path);
// Writes bytes to a host file (creating missing parent directories); fails the test if it can't.
void write_host_file(const std::string& host_path, const std::string& bytes);
// The whole file, or "" with a test failure when it cannot be read.
std::string read_host_file(const std::string& host_path);
bool host_file_exists(const std::string& host_path);
// Every name in a host directory, sorted, hidden ones included (none when it cannot be read).
std::vector<std::string> names_in(const std::string& path);
// What a shell command line printed on its standard output (a caller adds " 2>&1" for both
// streams) and its exit status (-1 when it did not exit).
struct CommandRun {
    int status;
    std::string output;
};
CommandRun run_shell(const std::string& command_line);

// Every name below a host directory, as paths below it with folders ending in '/', sorted
// folder by folder; links are not followed.
std::vector<std::string> tree_below(const std::string& path);
bool host_dir_exists(const std::string& host_path);

// The host path of a DOS path below a drive of the double (drive 2 = C:), built by plain
// joining: "GAMES\NEW" on C: -> "<C root>/GAMES/NEW". For checking results, not resolving.
std::string double_host_path(int drive, const std::string& dos_below_root);

// The displayed screen of the double as 25 lines of 80 glyphs in UTF-8, each ended by '\n'.
std::string screen_text();
// One row (1-based) of the displayed screen as UTF-8, trailing blanks kept.
std::string screen_row(int y);
// The attributes of the displayed screen: 25 lines of 80 two-digit hex numbers.
std::string screen_attributes();
