// Local time from the system's zone, small enough for the static stub.
//
// The offset of a wall-clock time L is found in two steps, as the C library does: take the
// offset o in force at the instant L - o(L), then check the instant L - o once more, which
// settles every time outside a gap or an overlap. The zone is read once and kept.
#include "platform/host/stub_time.h"

#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <unistd.h>

namespace {

constexpr std::size_t zone_file_capacity = 32768; // the largest zone files are under 8 KB

// A summer-time boundary of a POSIX rule: Mm.w.d (kind 'M'), Jn (1-365, no Feb 29) or n
// (0-365), at `time` seconds after local midnight.
struct RuleDate {
    char kind;
    int month, week, day;
    int time;
};

struct PosixRule {
    int std_offset; // seconds east of UTC
    int dst_offset;
    bool has_dst;
    RuleDate start, end;
};

struct Zone {
    bool ready;
    std::uint8_t file[zone_file_capacity];
    // The TZif data in use: transitions (4 or 8 bytes each, big-endian), their type indices,
    // and the type records (4-byte offset, dst flag, name index).
    const std::uint8_t* times;
    const std::uint8_t* indices;
    const std::uint8_t* types;
    int time_bytes;
    std::uint32_t time_count, type_count;
    bool has_rule;
    PosixRule rule;
};

Zone zone;

// --- POSIX rule strings --------------------------------------------------------------------------

bool is_digit(char c) {
    return c >= '0' && c <= '9';
}

// A zone abbreviation: letters, or anything between < and >.
const char* skip_name(const char* s) {
    if (*s == '<') {
        while (*s && *s != '>') ++s;
        return *s ? s + 1 : nullptr;
    }
    const char* start = s;
    while ((*s >= 'A' && *s <= 'Z') || (*s >= 'a' && *s <= 'z')) ++s;
    return s - start >= 3 ? s : nullptr;
}

const char* parse_number(const char* s, int* n) {
    if (!is_digit(*s)) return nullptr;
    *n = 0;
    while (is_digit(*s)) *n = *n * 10 + (*s++ - '0');
    return s;
}

// [+|-]hh[:mm[:ss]] as seconds; the sign is the string's own (west positive for offsets).
const char* parse_hms(const char* s, int* seconds) {
    int sign = 1;
    if (*s == '+' || *s == '-') sign = *s++ == '-' ? -1 : 1;
    int total = 0;
    for (int part = 0, scale = 3600; part < 3; ++part, scale /= 60) {
        int n = 0;
        if (part > 0 && (*s != ':' || !is_digit(s[1]))) break;
        if (part > 0) ++s;
        if (!(s = parse_number(s, &n))) return nullptr;
        total += n * scale;
    }
    *seconds = sign * total;
    return s;
}

const char* parse_rule_date(const char* s, RuleDate* d) {
    d->time = 7200;
    if (*s == 'M') {
        d->kind = 'M';
        if (!(s = parse_number(s + 1, &d->month)) || *s++ != '.') return nullptr;
        if (!(s = parse_number(s, &d->week)) || *s++ != '.') return nullptr;
        if (!(s = parse_number(s, &d->day))) return nullptr;
    } else {
        d->kind = *s == 'J' ? 'J' : 'n';
        if (*s == 'J') ++s;
        if (!(s = parse_number(s, &d->day))) return nullptr;
    }
    if (*s == '/' && !(s = parse_hms(s + 1, &d->time))) return nullptr;
    return s;
}

bool parse_rule(const char* s, PosixRule* r) {
    if (*s == ':') return false;
    int west = 0;
    if (!(s = skip_name(s)) || !(s = parse_hms(s, &west))) return false;
    r->std_offset = -west;
    r->has_dst = false;
    if (!*s) return true;
    if (!(s = skip_name(s))) return false;
    r->dst_offset = r->std_offset + 3600;
    if (*s && *s != ',') {
        if (!(s = parse_hms(s, &west))) return false;
        r->dst_offset = -west;
    }
    // Without dates, POSIX leaves the rule to the implementation; the US rule is the usual one.
    r->start = {'M', 3, 2, 0, 7200};
    r->end = {'M', 11, 1, 0, 7200};
    if (*s == ',') {
        if (!(s = parse_rule_date(s + 1, &r->start)) || *s++ != ',') return false;
        if (!(s = parse_rule_date(s, &r->end))) return false;
    }
    r->has_dst = true;
    return true;
}

// Seconds since the epoch, read as UTC, of a rule date's local wall-clock moment in a year.
std::int64_t rule_moment(const RuleDate& d, std::int64_t year) {
    // Month lengths and leap years come from days_from_civil itself (day 0 of a month is the
    // last of the one before).
    std::int64_t day;
    if (d.kind == 'M') {
        std::int64_t first = days_from_civil(year, d.month, 1);
        std::int64_t next = days_from_civil(year, d.month + 1, 1);
        int first_weekday = int(((first % 7) + 11) % 7); // 1970-01-01 was a Thursday (4)
        day = first + (d.day - first_weekday + 7) % 7 + (d.week - 1) * 7;
        while (day >= next) day -= 7; // week 5: the last such day of the month
    } else {
        int n = d.day;
        bool leap = days_from_civil(year, 3, 0) - days_from_civil(year, 2, 0) == 29;
        if (d.kind == 'J' && (n < 60 || !leap)) --n; // Jn never counts Feb 29
        day = days_from_civil(year, 1, 1) + n;
    }
    return day * 86400 + d.time;
}

// The civil year of a moment: a first guess from the mean year, put right by days_from_civil
// (a step or two for any moment a DOS stamp can name).
std::int64_t year_of(std::int64_t seconds) {
    std::int64_t day = (seconds >= 0 ? seconds : seconds - 86399) / 86400;
    std::int64_t year = 1970 + day * 400 / 146097;
    while (days_from_civil(year, 1, 1) > day) --year;
    while (days_from_civil(year + 1, 1, 1) <= day) ++year;
    return year;
}

int rule_offset_at(const PosixRule& r, std::int64_t utc) {
    if (!r.has_dst) return r.std_offset;
    std::int64_t year = year_of(utc + r.std_offset);
    std::int64_t start = rule_moment(r.start, year) - r.std_offset; // given in standard time
    std::int64_t end = rule_moment(r.end, year) - r.dst_offset;     // given in summer time
    bool summer = start < end ? (utc >= start && utc < end) : !(utc >= end && utc < start);
    return summer ? r.dst_offset : r.std_offset;
}

// --- TZif files ----------------------------------------------------------------------------------

// One load and a byte swap where the machine is little-endian: the size build leaves out the
// optimisation that would see that in the bytes put together.
std::uint32_t be32(const std::uint8_t* p) {
#if defined(__GNUC__) && defined(__BYTE_ORDER__) && __BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__
    std::uint32_t v;
    std::memcpy(&v, p, sizeof v);
    return __builtin_bswap32(v);
#else
    return std::uint32_t(p[0]) << 24 | std::uint32_t(p[1]) << 16 | std::uint32_t(p[2]) << 8 | p[3];
#endif
}

std::int64_t transition_at(std::uint32_t i) {
    const std::uint8_t* p = zone.times + std::size_t(i) * std::size_t(zone.time_bytes);
    if (zone.time_bytes == 4) return std::int32_t(be32(p));
    return std::int64_t(std::uint64_t(be32(p)) << 32 | be32(p + 4));
}

int type_offset(std::uint32_t type) {
    if (type >= zone.type_count) return 0;
    return std::int32_t(be32(zone.types + std::size_t(type) * 6));
}

// Points the zone at one data block of a TZif file (the one starting at `at`, with 4- or 8-byte
// times); returns the offset just after the block, or 0 when the file is too short.
std::size_t use_block(std::size_t at, std::size_t length, int time_bytes) {
    if (at + 44 > length || std::memcmp(zone.file + at, "TZif", 4)) return 0;
    const std::uint8_t* h = zone.file + at + 20;
    std::size_t utc_count = be32(h), std_count = be32(h + 4), leap_count = be32(h + 8);
    std::size_t time_count = be32(h + 12), type_count = be32(h + 16), char_count = be32(h + 20);
    std::size_t data = at + 44;
    std::size_t end = data + time_count * std::size_t(time_bytes + 1) + type_count * 6 +
                      char_count + leap_count * std::size_t(time_bytes + 4) + std_count + utc_count;
    if (type_count == 0 || type_count > 256 || time_count > 65536 || end > length) return 0;
    zone.times = zone.file + data;
    zone.indices = zone.times + time_count * std::size_t(time_bytes);
    zone.types = zone.indices + time_count;
    zone.time_bytes = time_bytes;
    zone.time_count = std::uint32_t(time_count);
    zone.type_count = std::uint32_t(type_count);
    return end;
}

bool load_file(const char* path) {
    int fd = open(path, O_RDONLY | O_CLOEXEC);
    if (fd < 0) return false;
    std::size_t length = 0;
    for (;;) {
        ssize_t n = read(fd, zone.file + length, zone_file_capacity - 1 - length);
        if (n <= 0) break;
        length += std::size_t(n);
    }
    close(fd);
    std::size_t end = use_block(0, length, 4);
    if (!end) return false;
    if (zone.file[4] >= '2') {
        std::size_t end64 = use_block(end, length, 8);
        if (!end64) return use_block(0, length, 4) != 0;
        // The footer: a POSIX rule between newlines, for instants after the last transition.
        if (end64 < length && zone.file[end64] == '\n') {
            zone.file[length] = 0;
            char* footer = reinterpret_cast<char*>(zone.file + end64 + 1);
            char* newline = std::strchr(footer, '\n');
            if (newline) {
                *newline = 0;
                zone.has_rule = *footer && parse_rule(footer, &zone.rule);
            }
        }
    }
    return true;
}

bool climbs(const char* name) {
    for (; *name; ++name) {
        if (name[0] == '.' && name[1] == '.') return true;
    }
    return false;
}

bool load_named(const char* name) {
    if (name[0] == '/') return load_file(name);
    if (climbs(name)) return false; // a zone name never leaves the zone folder
    char path[256] = "/usr/share/zoneinfo/";
    if (std::strlen(name) >= sizeof path - std::strlen(path)) return false;
    std::strcat(path, name);
    return load_file(path);
}

void load_zone() {
    zone.ready = true;
    const char* tz = std::getenv("TZ");
    if (!tz) {
        load_file("/etc/localtime");
        return;
    }
    if (*tz == ':') ++tz;
    if (!*tz) return; // empty: UTC
    if (load_named(tz)) return;
    zone.time_count = 0;
    zone.type_count = 0;
    zone.has_rule = parse_rule(tz, &zone.rule);
}

int offset_at(std::int64_t utc) {
    std::uint32_t n = zone.time_count;
    if (n && utc >= transition_at(n - 1) && zone.has_rule) return rule_offset_at(zone.rule, utc);
    if (!n && zone.has_rule) return rule_offset_at(zone.rule, utc);
    if (!zone.type_count) return 0;
    if (!n || utc < transition_at(0)) return type_offset(0);
    std::uint32_t low = 0, high = n - 1; // the last transition at or before utc
    while (low < high) {
        std::uint32_t mid = low + (high - low + 1) / 2;
        if (transition_at(mid) <= utc)
            low = mid;
        else
            high = mid - 1;
    }
    return type_offset(zone.indices[low]);
}

} // namespace

std::int64_t days_from_civil(std::int64_t year, int month, int day) {
    year -= month <= 2;
    std::int64_t era = (year >= 0 ? year : year - 399) / 400;
    std::int64_t yoe = year - era * 400;
    std::int64_t doy = (153 * (month + (month > 2 ? -3 : 9)) + 2) / 5 + day - 1;
    std::int64_t doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
    return era * 146097 + doe - 719468;
}

std::int64_t local_to_utc(std::int64_t local_seconds) {
    if (!zone.ready) load_zone();
    int first = offset_at(local_seconds);
    int second = offset_at(local_seconds - first);
    return local_seconds - second;
}

void local_zone_reset() {
    zone.ready = false;
    zone.has_rule = false;
    zone.time_count = 0;
    zone.type_count = 0;
}
