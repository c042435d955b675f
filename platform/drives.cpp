// The drive model on POSIX. Every DOS path goes through drive_resolve, which turns it into one
// absolute host path below a drive's root; the file operations then are plain POSIX calls on
// that path. Keeping the lexical work (drive, "." and "..", refused bytes) apart from the host
// lookup (case-insensitive matching, code page translation) means nothing ever climbs above a
// root: by the time the host is asked, ".." is gone.
#include "platform/drives.h"

#include <dirent.h>
#include <errno.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <sys/syscall.h>
#include <time.h>
#include <unistd.h>

#include <climits>
#include <cstddef>
#include <cstring>

#include "platform/cp437.h"
#include "platform/dos_time.h"

// Zero-initialised, so that its 113 KB cost the stub no file space; both platforms start with
// drive_table_clear, which makes C: current.
DriveTable drive_table;

namespace {

constexpr int drive_c = 2;
constexpr std::size_t host_name_bytes = 256;

// Copies text into a buffer; false (the buffer left empty) when it does not fit. Text that
// always fits is copied by strcpy: a path into a buffer of its own kind (host paths, DOS paths),
// a component of a DOS path or a host directory's entry into a name's buffer.
static_assert(host_name_bytes >= drive_dos_path_bytes && host_name_bytes > NAME_MAX);
bool copy_text(char* out, std::size_t capacity, const char* text) {
    std::size_t bytes = std::strlen(text) + 1;
    out[0] = 0;
    if (bytes > capacity) return false;
    std::memcpy(out, text, bytes);
    return true;
}

// The code page 437 letters that have both cases in the page, {small, capital}.
constexpr std::uint8_t case_pairs[][2] = {
    {0x81, 0x9A}, // ü Ü
    {0x82, 0x90}, // é É
    {0x84, 0x8E}, // ä Ä
    {0x86, 0x8F}, // å Å
    {0x87, 0x80}, // ç Ç
    {0x91, 0x92}, // æ Æ
    {0x94, 0x99}, // ö Ö
    {0xA4, 0xA5}, // ñ Ñ
};

std::uint8_t fold(std::uint8_t byte) {
    if (byte >= 'a' && byte <= 'z') return static_cast<std::uint8_t>(byte - 0x20);
    for (const auto& pair : case_pairs)
        if (byte == pair[0]) return pair[1];
    return byte;
}

// Joins a name of length bytes to a backslash-joined path; false when it does not fit.
bool join_name(char* joined, const char* name, std::size_t length) {
    std::size_t used = std::strlen(joined);
    std::size_t separator = used ? 1 : 0;
    if (used + separator + length + 1 > drive_dos_path_bytes) return false;
    if (separator) joined[used++] = '\\';
    std::memcpy(joined + used, name, length);
    joined[used + length] = 0;
    return true;
}

// Appends one validated component to a backslash-joined path; ".." drops the last one.
bool push_component(char* joined, const char* start, std::size_t length) {
    if (length == 0 || (length == 1 && start[0] == '.')) return true;
    if (length == 2 && start[0] == '.' && start[1] == '.') {
        char* last = std::strrchr(joined, '\\');
        if (last)
            *last = 0;
        else
            joined[0] = 0;
        return true;
    }
    for (std::size_t i = 0; i < length; ++i) {
        if (dos_name_byte_refused(static_cast<std::uint8_t>(start[i]))) return false;
    }
    return join_name(joined, start, length);
}

// Splits text at backslashes and pushes every piece.
bool push_all(char* joined, const char* text) {
    for (;;) {
        const char* end = text;
        while (*end && *end != '\\') ++end;
        if (!push_component(joined, text, static_cast<std::size_t>(end - text))) return false;
        if (!*end) return true;
        text = end + 1;
    }
}

// The candidate for a component, written where the caller wants it: an exact spelling ends the
// search, else the smallest host name in byte order wins (readdir has no order; this keeps the
// choice stable). Nothing is found while host is "" (no host name is).
struct Match {
    char* host;
    char* dos;
    bool exact;
};

void consider(Match* match, const char* component, const char* spelling, const char* host) {
    if (match->exact) return;
    bool exact = std::strcmp(spelling, component) == 0;
    if (!exact && (!dos_names_equal(spelling, component) ||
                   (match->host[0] && std::strcmp(host, match->host) >= 0)))
        return;
    std::strcpy(match->host, host);
    std::strcpy(match->dos, spelling);
    match->exact = exact;
}

// The listing of the last directory a file was looked up in: an installation resolves every
// name it writes several times in one directory, and reading the directory each time would cost
// the square of its size. It holds while the directory's identity and stamps are the ones seen
// when it was read, or last written by this layer (which adds its own names), so one stat tells
// whether it still answers; stamps change with every name made, removed or renamed there. A
// directory changed within a few seconds before the reading may change again without new
// stamps, so such a listing ("racy") serves only the lookup that read it. The names are found
// through a hash of their folded spelling, so a lookup costs the same in a folder of ten names
// and of a hundred thousand: records {next, spelling, 0, host name, 0} in one arena, chained
// from buckets by that hash. The path that led to the directory (as given, and in its stored
// spelling) is kept too: the next name there needs no walk from the root.
constexpr std::size_t listing_bytes = std::size_t{8} << 20;
constexpr std::uint32_t bucket_count = std::uint32_t{1} << 16;
constexpr std::size_t listing_arena_bytes = listing_bytes + bucket_count * sizeof(std::uint32_t);
constexpr time_t racy_seconds = 3; // the coarsest stamps (FAT) step by 2 s
struct Listing {
    std::size_t used;
    bool valid;
    bool racy;
    struct stat info;
    int drive;
    char given[drive_dos_path_bytes];      // the joined DOS path that led here
    char dos[drive_dos_path_bytes];        // its stored spelling
    char directory[drive_host_path_bytes]; // with its trailing slash
};
Listing listing;
// The records, then the buckets: offset + 1 of a chain's first record, 0 when it is empty.
// Zero-initialised like the drive table, so it costs the stub no file space, and the kernel
// gives its pages only as the names come (the buckets' 256 KB at the first reading).
alignas(std::uint32_t) char listing_records[listing_arena_bytes];

// The head of the chain a name belongs to.
std::uint32_t* bucket_of(const char* name) {
    std::uint32_t hash = 2166136261u;
    while (*name) hash = (hash ^ fold(static_cast<std::uint8_t>(*name++))) * 16777619u;
    return reinterpret_cast<std::uint32_t*>(listing_records + listing_bytes) +
           (hash & (bucket_count - 1));
}

bool listing_add(const char* spelling, const char* host) {
    std::size_t spelling_bytes = std::strlen(spelling) + 1;
    std::size_t host_bytes = std::strlen(host) + 1;
    std::size_t bytes = 4 + spelling_bytes + host_bytes;
    if (listing_bytes - listing.used < bytes) return false;
    char* record = listing_records + listing.used;
    std::uint32_t* head = bucket_of(spelling);
    std::memcpy(record, head, 4);
    std::memcpy(record + 4, spelling, spelling_bytes);
    std::memcpy(record + 4 + spelling_bytes, host, host_bytes);
    *head = static_cast<std::uint32_t>(listing.used + 1);
    listing.used += bytes;
    return true;
}

// Every name of the component's chain is weighed: names that fold alike share it.
void listing_search(const char* component, Match* match) {
    for (std::uint32_t at = *bucket_of(component); at != 0;) {
        const char* record = listing_records + at - 1;
        const char* spelling = record + 4;
        consider(match, component, spelling, spelling + std::strlen(spelling) + 1);
        std::memcpy(&at, record, 4);
    }
}

// True when the listing is valid and kept (its directory or the way there) is the first length
// bytes of path.
bool listing_kept(const char* kept, const char* path, std::size_t length) {
    return listing.valid && kept[length] == 0 && std::memcmp(kept, path, length) == 0;
}

// True when the listing is of the directory (its first length bytes, up to and with the slash)
// and nothing but this layer has changed it since.
bool listing_holds(const char* directory, std::size_t length) {
    // The identity and the stamps, compared as the two runs of bytes they are.
    static_assert(offsetof(struct stat, st_dev) == 0 &&
                  offsetof(struct stat, st_ino) == sizeof(dev_t));
    static_assert(offsetof(struct stat, st_ctim) ==
                  offsetof(struct stat, st_mtim) + sizeof(struct timespec));
    struct stat info;
    return listing_kept(listing.directory, directory, length) &&
           stat(listing.directory, &info) == 0 &&
           std::memcmp(&info, &listing.info, sizeof(dev_t) + sizeof(ino_t)) == 0 &&
           std::memcmp(&info.st_mtim, &listing.info.st_mtim, 2 * sizeof(struct timespec)) == 0;
}

// Reads the directory, weighing every name, and keeps its listing when asked to and the names
// fit (else this is the plain scan it always was).
void read_directory(const char* directory, const char* component, Match* match, bool keep) {
    struct timespec now;
    bool asked = keep;
    if (keep) {
        listing.valid = false;
        listing.used = 0;
        std::strcpy(listing.directory, directory); // a host path: it fits
        keep = syscall(SYS_clock_gettime, CLOCK_REALTIME, &now) == 0 &&
               stat(directory, &listing.info) == 0;
        if (keep)
            std::memset(listing_records + listing_bytes, 0, listing_arena_bytes - listing_bytes);
    }
    DIR* dir = opendir(directory);
    if (!dir) return;
    char spelling[host_name_bytes];
    while (dirent* entry = readdir(dir)) {
        const char* name = entry->d_name;
        if (std::strcmp(name, ".") == 0 || std::strcmp(name, "..") == 0) continue;
        if (utf8_to_cp437_text(name, spelling, sizeof spelling) < 0) continue;
        keep = keep && listing_add(spelling, name);
        consider(match, component, spelling, name);
        if (match->exact && !keep) break;
    }
    closedir(dir);
    if (!asked) return; // a scan leaves the kept listing as it was
    listing.valid = keep;
    listing.racy = keep && listing.info.st_ctim.tv_sec + racy_seconds > now.tv_sec;
}

// The component as it is given: its UTF-8 form as the host name, itself as the stored spelling.
// False when the name does not fit.
bool take_as_given(char* name, const char* component, char* dos_name) {
    std::strcpy(dos_name, component);
    return cp437_to_utf8_text(component, name, host_name_bytes) >= 0;
}

// Looks for a name in a host directory that DOS would take for component. host holds the
// directory's path with its slash in its first used bytes and has room for a name after them:
// the name found goes there, its code page 437 spelling in dos_name; false when none exists.
// keep lets this directory's listing replace the one kept (the last component's directory,
// where the files are), and answers from it while it holds.
bool find_entry(char* host, std::size_t used, const char* component, char* dos_name, bool keep) {
    char* name = host + used;
    name[0] = 0;
    Match match{name, dos_name, false};
    if (keep) {
        if (!listing.racy && listing_holds(host, used)) {
            listing_search(component, &match);
            return name[0] != 0;
        }
    } else if (take_as_given(name, component, dos_name)) {
        // The exact spelling needs no listing.
        struct stat info;
        if (fstatat(AT_FDCWD, host, &info, AT_SYMLINK_NOFOLLOW) == 0) return true;
        name[0] = 0;
    }
    read_directory(host, component, &match, keep);
    return name[0] != 0;
}

// After this layer made host (whose DOS form is dos) as a new name, right after resolving it:
// when the listing is of its directory, the name joins it, and the directory's new stamps are
// the ones it holds for. The resolution has just looked the name up there, so the listing's
// stamps were freshly checked (or read) when it is; nothing else has asked the host since.
void listing_note(const char* host, const char* dos) {
    const char* name = std::strrchr(host, '/') + 1;
    if (!listing_kept(listing.directory, host, static_cast<std::size_t>(name - host)))
        return; // another directory's, or one its stamps already void
    const char* backslash = std::strrchr(dos, '\\');
    listing.valid = dos[0] && listing_add(backslash ? backslash + 1 : dos, name) &&
                    stat(listing.directory, &listing.info) == 0;
    listing.racy = false;
}

// Maps the backslash-joined components onto the host below the drive's root (already in
// out->host). A path into the listing's directory by the way that led there before starts
// there; any other walks from the root. joined is the caller's own: each component is cut out
// of it in place while it is looked up (a failed mapping may leave one cut).
bool map_to_host(char* joined, DrivePath* out) {
    char* last = std::strrchr(joined, '\\');
    std::size_t given = last ? static_cast<std::size_t>(last - joined) : 0;
    char* text = joined;
    if (joined[0] && listing.drive == out->drive && listing_kept(listing.given, joined, given)) {
        std::strcpy(out->host, listing.directory);
        std::strcpy(out->dos, listing.dos);
        text = last ? last + 1 : joined;
    }
    out->exists = true;
    while (*text) {
        // Each component is cut out in place, its backslash put back once it is done.
        const char* component = text;
        char* end = text;
        while (*end && *end != '\\') ++end;
        char separator = *end;
        *end = 0;

        // The name is looked up in place, after a slash (a root of "/" has its own): there must
        // be room for both.
        std::size_t used = std::strlen(out->host);
        if (sizeof out->host - used <= host_name_bytes) return false;
        if (out->host[used - 1] != '/') out->host[used++] = '/';
        char dos_name[host_name_bytes];
        if (out->exists) {
            bool keep = separator == 0;
            out->exists = find_entry(out->host, used, component, dos_name, keep);
            if (keep && listing.valid) {
                // The listing (still or newly) is this directory's: note the way here (a joined
                // path always fits, as out->dos does).
                std::memcpy(listing.given, joined, given);
                listing.given[given] = 0;
                listing.drive = out->drive;
                std::strcpy(listing.dos, out->dos);
            }
        }
        if (!out->exists && !take_as_given(out->host + used, component, dos_name)) return false;
        if (!join_name(out->dos, dos_name, std::strlen(dos_name))) return false;
        *end = separator;
        text = separator ? end + 1 : end;
    }
    return true;
}

bool is_directory(const char* host) {
    struct stat info;
    return stat(host, &info) == 0 && S_ISDIR(info.st_mode);
}

} // namespace

// ---- the table ----

void drive_table_clear() {
    std::memset(&drive_table, 0, sizeof drive_table);
    drive_table.current_drive = drive_c;
    listing.valid = false; // new roots may reuse old paths
}

int drive_attach(int drive, const char* host_dir) {
    if (drive < 0 || drive >= drive_count) return -1;
    // A name that does not fit leaves the drive absent (its root "").
    char* root = drive_table.root[drive];
    drive_table.current[drive][0] = 0;
    listing.valid = false;
    if (!copy_text(root, drive_host_path_bytes, host_dir)) return -1;
    std::size_t length = std::strlen(root);
    if (length == 0) return -1;
    while (length > 1 && root[length - 1] == '/') root[--length] = 0;
    return 0;
}

int drive_attach_made(int drive, const char* host_dir) {
    char path[drive_host_path_bytes];
    if (!copy_text(path, sizeof path, host_dir)) return -1;
    for (char* p = path + 1;; ++p) {
        if (*p != '/' && *p) continue;
        char end = *p;
        *p = 0;
        mkdir(path, 0777); // one that exists stays as it is
        *p = end;
        if (!end) break;
    }
    return is_directory(path) ? drive_attach(drive, path) : -1;
}

void drive_detach(int drive) {
    if (drive < 0 || drive >= drive_count) return;
    drive_table.root[drive][0] = 0;
    drive_table.current[drive][0] = 0;
}

bool drive_present(int drive) {
    return drive >= 0 && drive < drive_count && drive_table.root[drive][0] != 0;
}

void drive_select(int drive) {
    if (drive_present(drive)) drive_table.current_drive = drive;
}

bool dos_name_byte_refused(std::uint8_t byte) {
    if (byte < 0x20) return true;
    return std::strchr("\"*+,/:;<=>?[\\]|", byte) != nullptr;
}

bool dos_names_equal(const char* a, const char* b) {
    for (;; ++a, ++b) {
        std::uint8_t x = fold(static_cast<std::uint8_t>(*a));
        std::uint8_t y = fold(static_cast<std::uint8_t>(*b));
        if (x != y) return false;
        if (x == 0) return true;
    }
}

int drive_resolve(const char* path, DrivePath* out) {
    out->host[0] = 0;
    out->dos[0] = 0;
    int drive = drive_table.current_drive;
    const char* rest = path;
    if (path[0] == 0) return -1;
    if (path[1] == ':') {
        // Bit 5 off makes an ASCII letter a capital; every other byte becomes a number no drive
        // has, which the presence check refuses.
        drive = (path[0] & 0xDF) - 'A';
        rest = path + 2;
    }
    if (!drive_present(drive)) return -1;
    out->drive = drive;

    char joined[drive_dos_path_bytes];
    std::strcpy(joined, rest[0] == '\\' ? "" : drive_table.current[drive]);
    if (!push_all(joined, rest)) return -1;
    std::strcpy(out->host, drive_table.root[drive]);
    return map_to_host(joined, out) ? 0 : -1;
}

// ---- operations ----

namespace {

int create_new(const char* host, std::uint16_t mode) {
    mode_t bits = (mode & 0x8000) != 0 ? mode & 0777 : 0666;
    return open(host, O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, bits);
}

} // namespace

namespace {

// The program's own file is read in small pieces (39-byte headers, size fields, data blocks)
// and sought between them: reading it ahead a block at a time answers them from memory. Only
// the handle of a host path is read this way (one at a time: the payload file). The handle's
// position is start + at; the file's own is start + length.
constexpr std::uint32_t ahead_bytes = std::uint32_t{1} << 16;
struct ReadAhead {
    int handle; // fd + 1, 0 when none
    std::int64_t start;
    std::uint32_t length;
    std::uint32_t at;
};
ReadAhead ahead;
unsigned char ahead_block[ahead_bytes]; // zero-initialised: it costs no file space

// Reads or writes all count bytes, across interruptions and short counts. A read stops at the
// end of the file; a full disk shows as a short count first, as on DOS; -1 only when nothing
// went at all (an end of file is 0 bytes read, not a failure).
std::int32_t transfer(long call, int fd, const unsigned char* bytes, std::uint32_t count) {
    if (count > INT32_MAX) count = INT32_MAX;
    std::uint32_t done = 0;
    while (done < count) {
        long moved = syscall(call, fd, bytes + done, count - done);
        if (moved < 0 && errno == EINTR) continue;
        if (moved == 0 && call == SYS_read) break;
        if (moved <= 0) return done ? static_cast<std::int32_t>(done) : -1;
        done += static_cast<std::uint32_t>(moved);
    }
    return static_cast<std::int32_t>(done);
}

std::int32_t read_all(int fd, unsigned char* bytes, std::uint32_t count) {
    return transfer(SYS_read, fd, bytes, count);
}

std::int32_t read_ahead(unsigned char* bytes, std::uint32_t count) {
    std::uint32_t done = 0;
    while (done < count) {
        if (ahead.at == ahead.length) {
            ahead.start += ahead.length;
            ahead.at = ahead.length = 0;
            std::int32_t got = read_all(ahead.handle - 1, ahead_block, ahead_bytes);
            if (got <= 0) return done ? static_cast<std::int32_t>(done) : got;
            ahead.length = static_cast<std::uint32_t>(got);
        }
        std::uint32_t piece = ahead.length - ahead.at;
        if (piece > count - done) piece = count - done;
        std::memcpy(bytes + done, ahead_block + ahead.at, piece);
        ahead.at += piece;
        done += piece;
    }
    return static_cast<std::int32_t>(done);
}

} // namespace

int drive_open_read(const char* path) {
    DrivePath resolved;
    const char* host = path; // a host path: the program's own file, the tool's files
    int flags = O_RDONLY | O_CLOEXEC | O_NONBLOCK;
    if (path[0] != '/') {
        if (drive_resolve(path, &resolved) < 0) return -1;
        host = resolved.host;
        flags |= O_NOFOLLOW; // a link at a DOS name's place is not what DOS would see there
    }
    // Only a regular file is a file to DOS: a directory, a FIFO or a device opened here would
    // be read as one (or block the open for good).
    int fd = open(host, flags);
    if (fd < 0) return -1;
    struct stat info;
    if (fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) {
        close(fd);
        return -1;
    }
    if (host == path && ahead.handle == 0) ahead = {fd + 1, 0, 0, 0};
    return fd;
}

int drive_create(const char* path, std::uint16_t mode) {
    DrivePath resolved;
    if (drive_resolve(path, &resolved) < 0 || resolved.dos[0] == 0) return -1; // "X:" alone
    // Whatever stands at the name (a file, a link, a FIFO, a second name of a file) is
    // replaced, never opened: cutting it in place would write through a link or into the
    // other names of a hard-linked file. A directory is not removed; the create fails.
    int fd = create_new(resolved.host, mode);
    bool replaced = fd < 0 && errno == EEXIST;
    if (replaced && drive_may_replace() && unlink(resolved.host) == 0)
        fd = create_new(resolved.host, mode);
    if (fd < 0) return -1;
    // A name that replaced another was there already, and the removal voids the stamps.
    if (replaced) listing.valid = false;
    listing_note(resolved.host, resolved.dos);
    return fd;
}

// The listing may hold the name: it is read again.
int drive_delete(const char* path) {
    DrivePath resolved;
    if (drive_resolve(path, &resolved) < 0 || unlink(resolved.host) != 0) return -1;
    listing.valid = false;
    return 0;
}

std::int32_t drive_read(int fd, void* buffer, std::uint32_t count) {
    if (count > INT32_MAX) count = INT32_MAX;
    auto* bytes = static_cast<unsigned char*>(buffer);
    return fd + 1 == ahead.handle ? read_ahead(bytes, count) : read_all(fd, bytes, count);
}

std::int32_t drive_write(int fd, const void* buffer, std::uint32_t count) {
    return transfer(SYS_write, fd, static_cast<const unsigned char*>(buffer), count);
}

std::int64_t drive_seek(int fd, std::int64_t offset, int from_current) {
    if (fd + 1 != ahead.handle) {
        return lseek(fd, static_cast<off_t>(offset), from_current ? SEEK_CUR : SEEK_SET); // or -1
    }
    // Within the block read ahead the handle only moves; elsewhere the file moves with it.
    std::int64_t target = from_current ? ahead.start + ahead.at + offset : offset;
    if (target >= ahead.start && target - ahead.start <= ahead.length) {
        ahead.at = static_cast<std::uint32_t>(target - ahead.start);
        return target;
    }
    off_t position = lseek(fd, static_cast<off_t>(target), SEEK_SET); // or -1
    if (position >= 0) {
        ahead.start = position;
        ahead.at = ahead.length = 0;
    }
    return position;
}

std::int64_t drive_file_length(int fd) {
    struct stat info;
    if (fstat(fd, &info) != 0) return -1;
    return static_cast<std::int64_t>(info.st_size);
}

void drive_forget(int fd) {
    if (fd + 1 == ahead.handle) ahead.handle = 0;
}

void drive_close(int fd) {
    if (fd < 0) return;
    drive_forget(fd);
    close(fd);
}

int drive_get_attributes(const char* path) {
    DrivePath resolved;
    if (drive_resolve(path, &resolved) < 0) return -1;
    // Anything at the name exists, a dangling link included; a link to a directory is one
    // (the directories of a path may be links, they are the user's own).
    struct stat info;
    if (!resolved.exists || lstat(resolved.host, &info) != 0) return -1;
    if (S_ISLNK(info.st_mode) && stat(resolved.host, &info) != 0) return 0x20;
    if (S_ISDIR(info.st_mode)) return 0x10;
    // Archive (written since the last backup, as a fresh file is), and read-only when so.
    return 0x20 | ((info.st_mode & S_IWUSR) == 0);
}

int drive_make_dir(const char* path) {
    DrivePath resolved;
    if (drive_resolve(path, &resolved) < 0) return -1;
    if (resolved.dos[0] == 0) return -1; // a root always exists
    if (mkdir(resolved.host, 0777) != 0) return -1;
    listing_note(resolved.host, resolved.dos);
    return 0;
}

int drive_change_dir(const char* path, bool move_process) {
    DrivePath resolved;
    if (drive_resolve(path, &resolved) < 0) return -1;
    if (!is_directory(resolved.host)) return -1;
    if (move_process && chdir(resolved.host) != 0) return -1;
    std::strcpy(drive_table.current[resolved.drive], resolved.dos);
    return 0;
}

std::int64_t drive_free_bytes(int drive) {
    // The drive's current directory, where the installer has moved into the destination: a
    // file system mounted below the root is the one the files go to.
    const char here[] = {static_cast<char>('A' + drive), ':', 0};
    DrivePath resolved;
    struct statvfs info;
    if (!drive_present(drive) || drive_resolve(here, &resolved) < 0 ||
        statvfs(resolved.host, &info) != 0)
        return -1;
    unsigned long long blocks = info.f_bavail;
    unsigned long long size = info.f_frsize ? info.f_frsize : info.f_bsize;
    std::int64_t bytes; // more room than it can say is as good as the most it can
    return __builtin_mul_overflow(blocks, size, &bytes) ? INT64_MAX : bytes;
}

bool drive_file_stamps(std::uint16_t time, std::uint16_t date, struct timespec stamps[2]) {
    std::int64_t seconds = dos_stamp_to_time(time, date);
    if (seconds < 0) return false;
    stamps[0].tv_sec = static_cast<time_t>(seconds);
    stamps[0].tv_nsec = 0;
    stamps[1] = stamps[0];
    return true;
}

int drive_set_file_time(int fd, std::uint16_t time, std::uint16_t date) {
    struct timespec stamps[2];
    if (fd < 0 || !drive_file_stamps(time, date, stamps)) return -1;
    return futimens(fd, stamps) == 0 ? 0 : -1;
}
