// Shared test helpers. The failure hook is installed as soon as this file is linked, so a key
// script that runs out fails the test even where a test forgot platform_reset.
#include "test_support.h"

#include <dirent.h>
#include <ftw.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <time.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>

#include "platform/cp437.h"
#include "platform/pc.h"

namespace {

// ADD_FAILURE marks the test as failed without ending it, so the code that called the hook carries
// on.
void fail_running_test(const char* message) {
    ADD_FAILURE() << "test double: " << message;
}

// The comma expression turns the call into an initializer, so it runs with the static
// initialization, ahead of the tests.
const bool hook_installed = (double_set_failure_hook(fail_running_test), true);

// Returning 0 keeps nftw walking after a failed removal; any other value would stop it there.
int remove_one(const char* path, const struct stat*, int, struct FTW*) {
    std::remove(path);
    return 0;
}

// For "/tmp/a/b.txt" this makes "/tmp" and "/tmp/a" but not the last part. The search starts at 1
// to pass over the leading slash. mkdir's result is ignored because a folder that exists already
// is the usual case.
void make_parents(const std::string& host_path) {
    for (std::size_t at = host_path.find('/', 1); at != std::string::npos;
         at = host_path.find('/', at + 1)) {
        mkdir(host_path.substr(0, at).c_str(), 0777);
    }
}

// Takes calendar numbers as people write them: June 2021 becomes tm_year 121 and tm_mon 5.
// tm_isdst = -1 leaves it to mktime to find out whether summer time applies.
std::tm calendar_fields(int year, int month, int day, int hour, int minute, int second) {
    std::tm t{};
    t.tm_year = year - 1900;
    t.tm_mon = month - 1;
    t.tm_mday = day;
    t.tm_hour = hour;
    t.tm_min = minute;
    t.tm_sec = second;
    t.tm_isdst = -1;
    return t;
}

} // namespace

// A null tz unsets TZ. The old value is copied before setenv, which may invalidate the pointer
// from getenv, and had tells an unset TZ from an empty one. on_change runs after tzset, so it
// already sees the new zone.
ZoneScope::ZoneScope(const char* tz, void (*change)()) : on_change(change) {
    const char* old = std::getenv("TZ");
    had = old != nullptr;
    if (had) saved = old;
    if (tz)
        setenv("TZ", tz, 1);
    else
        unsetenv("TZ");
    tzset();
    if (on_change) on_change();
}

ZoneScope::~ZoneScope() {
    if (had)
        setenv("TZ", saved.c_str(), 1);
    else
        unsetenv("TZ");
    tzset();
    if (on_change) on_change();
}

// umask sets the new mask and returns the old one in a single call. The mask belongs to the whole
// process, so it affects other threads as well.
UmaskScope::UmaskScope(unsigned mask) : saved(::umask(mode_t(mask))) {}

UmaskScope::~UmaskScope() {
    ::umask(mode_t(saved));
}

// Gives -1 if the path can't be examined, which no real mode can equal.
int host_file_permissions(const std::string& host_path) {
    struct stat st;
    if (stat(host_path.c_str(), &st) != 0) return -1;
    return int(st.st_mode & 0777);
}

// timegm reads the fields as UTC whatever TZ says.
std::time_t utc_moment(int year, int month, int day, int hour, int minute, int second) {
    std::tm t = calendar_fields(year, month, day, hour, minute, second);
    return timegm(&t);
}

// Depends on the zone in force, so a ZoneScope changes the result: under TZ=EST5 it lies 18000
// seconds after utc_moment for the same fields.
std::time_t local_moment(int year, int month, int day, int hour, int minute, int second) {
    std::tm t = calendar_fields(year, month, day, hour, minute, second);
    return std::mktime(&t);
}

// Installs the hook again too, in case a test has put another in its place.
void platform_reset() {
    (void)hook_installed;
    double_set_failure_hook(fail_running_test);
    double_reset();
}

// An empty TMPDIR counts as unset. mkdtemp replaces the X's inside the string itself, so pattern
// holds the real name afterwards.
TempDir::TempDir() {
    const char* base = getenv("TMPDIR");
    std::string pattern = std::string(base && base[0] ? base : "/tmp") + "/sfxkit-test-XXXXXX";
    if (!mkdtemp(pattern.data())) ADD_FAILURE() << "cannot make a temporary directory";
    path = pattern;
}

TempDir::~TempDir() {
    remove_tree(path);
}

// FTW_DEPTH visits a folder after its contents, since only an empty folder can be removed.
// FTW_PHYS removes a symbolic link itself instead of following it out of the tree.
void remove_tree(const std::string& host_path) {
    if (!host_path.empty()) nftw(host_path.c_str(), remove_one, 16, FTW_DEPTH | FTW_PHYS);
}

// Makes missing parent folders first. A failed open leaves the stream in a failed state, so the
// check after the write reports that as well.
void write_host_file(const std::string& host_path, const std::string& bytes) {
    make_parents(host_path);
    std::ofstream out(host_path, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    if (!out) ADD_FAILURE() << "cannot write " << host_path;
}

// A missing file fails the test but still returns an empty string, so the caller goes on.
std::string read_host_file(const std::string& host_path) {
    std::ifstream in(host_path, std::ios::binary);
    if (!in) {
        ADD_FAILURE() << "cannot read " << host_path;
        return "";
    }
    std::ostringstream bytes;
    bytes << in.rdbuf();
    return bytes.str();
}

// stat follows symbolic links, so a link to a regular file counts as one.
bool host_file_exists(const std::string& host_path) {
    struct stat info;
    return stat(host_path.c_str(), &info) == 0 && S_ISREG(info.st_mode);
}

bool host_dir_exists(const std::string& host_path) {
    struct stat info;
    return stat(host_path.c_str(), &info) == 0 && S_ISDIR(info.st_mode);
}

// The added backslash makes the loop flush the last name like the others. Empty parts are dropped:
// "\GAMES\\A.TXT" gives the drive's root plus "/GAMES/A.TXT".
std::string double_host_path(int drive, const std::string& dos_below_root) {
    const char* root = double_drive_root(drive);
    std::string path = root ? root : "";
    std::string name;
    for (char c : dos_below_root + "\\") {
        if (c != '\\') {
            name += c;
            continue;
        }
        if (!name.empty()) path += "/" + name;
        name.clear();
    }
    return path;
}

// y counts from 1. A cell is two bytes, character first, so with 80 columns row 2 starts at byte
// 160. The result is UTF-8 and can be longer in bytes than the row has columns.
std::string screen_row(int y) {
    const std::uint8_t* memory = pc_text_memory();
    std::string row;
    for (int x = 0; x < pc_columns; ++x) row += cp437_utf8(memory[((y - 1) * pc_columns + x) * 2]);
    return row;
}

std::string screen_text() {
    std::string text;
    for (int y = 1; y <= pc_rows; ++y) text += screen_row(y) + "\n";
    return text;
}

// Attributes are the odd bytes of the cells; 0x1F becomes "1F", the background digit first.
std::string screen_attributes() {
    static const char hex[] = "0123456789ABCDEF";
    const std::uint8_t* memory = pc_text_memory();
    std::string text;
    for (int y = 0; y < pc_rows; ++y) {
        for (int x = 0; x < pc_columns; ++x) {
            std::uint8_t attribute = memory[(y * pc_columns + x) * 2 + 1];
            text += hex[attribute >> 4];
            text += hex[attribute & 0x0F];
        }
        text += "\n";
    }
    return text;
}

// Sorted because readdir promises no order. A folder that can't be opened gives an empty list.
std::vector<std::string> names_in(const std::string& path) {
    std::vector<std::string> names;
    if (DIR* d = opendir(path.c_str())) {
        while (dirent* e = readdir(d)) {
            std::string name = e->d_name;
            if (name != "." && name != "..") names.push_back(name);
        }
        closedir(d);
    }
    std::sort(names.begin(), names.end());
    return names;
}

namespace {
// lstat keeps a link to a folder from being entered, so a link back up the tree can't cause
// endless recursion. If it fails, the zeroed st makes the name count as no folder.
void add_tree(const std::string& dir, const std::string& prefix, std::vector<std::string>* out) {
    for (const std::string& name : names_in(dir)) {
        struct stat st {};
        lstat((dir + "/" + name).c_str(), &st);
        bool folder = S_ISDIR(st.st_mode);
        out->push_back(prefix + name + (folder ? "/" : ""));
        if (folder) add_tree(dir + "/" + name, prefix + name + "/", out);
    }
}
} // namespace

// Captures standard output only, unless the command redirects its errors there. Status is -1 if
// the shell couldn't be started or didn't exit normally. Output is read to its end before pclose,
// as closing the pipe early could kill a command that is still writing.
CommandRun run_shell(const std::string& command_line) {
    CommandRun r{-1, ""};
    FILE* p = popen(command_line.c_str(), "r");
    if (p == nullptr) return r;
    char buf[4096];
    for (std::size_t n; (n = fread(buf, 1, sizeof buf, p)) > 0;) r.output.append(buf, n);
    int raw = pclose(p);
    r.status = WIFEXITED(raw) ? WEXITSTATUS(raw) : -1;
    return r;
}

// Paths are relative to path, and a folder comes just before its contents: "a/", then "a/b.txt".
std::vector<std::string> tree_below(const std::string& path) {
    std::vector<std::string> out;
    add_tree(path, "", &out);
    return out;
}
