// The resolution of DOS paths. Keeping the lexical work (drive, "." and "..", refused bytes)
// apart from the host lookup (case-insensitive matching, code page translation) means nothing
// ever climbs above a root: by the time the host is asked, ".." is gone.
#include "platform/drive_paths.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <climits>
#include <cstring>

#include "platform/cp437.h"
#include "platform/dos.h"
#include "platform/dos_names.h"
#include "platform/drive_listing.h"

namespace {

// A component of a DOS path or a host directory's entry fits a name's buffer.
static_assert(host_name_bytes >= drive_dos_path_bytes && host_name_bytes > NAME_MAX);

// fd + 1 of the directory below the current one that the last resolution entered, 0 when none.
int walk_handle;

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

// The component as it is given: its UTF-8 form as the host name, itself as the stored spelling.
// False when the name does not fit.
bool take_as_given(char* name, const char* component, char* dos_name) {
    std::strcpy(dos_name, component);
    return cp437_to_utf8_text(component, name, host_name_bytes) >= 0;
}

// Looks for a name in a host directory that DOS would take for component. host holds the
// directory's path with its slash in its first used bytes and has room for a name after them
// (at reaches the directory, see DrivePath): the name found goes there, its code page 437
// spelling in dos_name; false when none exists. keep lets this directory's listing replace the
// one kept (the last component's directory, where the files are), and answers from it while
// it holds.
bool find_entry(int at, char* host, std::size_t used, const char* component, char* dos_name,
                bool keep) {
    char* name = host + used;
    name[0] = 0;
    NameMatch match{name, dos_name, false};
    if (keep) {
        if (!listing.racy && listing_holds(at, host, used)) {
            listing_search(component, &match);
            return name[0] != 0;
        }
    } else if (take_as_given(name, component, dos_name)) {
        // The exact spelling needs no listing.
        struct stat info;
        if (fstatat(at, at == AT_FDCWD ? host : name, &info, AT_SYMLINK_NOFOLLOW) == 0) return true;
        name[0] = 0;
    }
    listing_read(at, host, component, &match, keep);
    return name[0] != 0;
}

// Enters the directory just resolved below the current one: its descriptor becomes at, or -1
// (nothing below exists) when it is missing, no directory, or a link the walk does not follow.
void enter_directory(DrivePath* out, DriveWalk walk) {
    int next = -1;
    if (out->exists) {
        int flags = O_RDONLY | O_DIRECTORY | O_CLOEXEC;
        if (walk == DriveWalk::pinned) flags |= O_NOFOLLOW;
        next = openat(out->at, drive_path_name(*out), flags);
    }
    if (walk_handle) close(walk_handle - 1);
    walk_handle = next + 1;
    out->at = next;
    out->exists = next >= 0;
}

// Where the mapping starts: the drive's current directory when the path leads through it
// (its descriptor, held since it became current), else the root, by its host path.
char* start_mapping(char* joined, DrivePath* out) {
    int drive = out->drive;
    const char* current = drive_table.current[drive];
    std::size_t length = std::strlen(current);
    int fd = drive_current_fd(drive);
    if (fd >= 0 && std::strlen(joined) >= length && std::memcmp(joined, current, length) == 0 &&
        (joined[length] == 0 || joined[length] == '\\' || length == 0)) {
        std::strcpy(out->host, drive_table.current_host[drive]);
        std::strcpy(out->dos, current);
        out->at = fd;
        out->below = std::strlen(out->host);
        return joined + length + (length && joined[length] == '\\');
    }
    out->at = AT_FDCWD;
    std::strcpy(out->host, drive_table.root[drive]);
    return joined;
}

// A long path starts at the current directory, by its descriptor; its DOS form is only its last
// name's spelling (the kept listing's), since its UTF-8 names may have none.
char* start_long(char* joined, DrivePath* out) {
    int drive = out->drive;
    out->at = drive_current_fd(drive);
    std::strcpy(out->host, drive_table.current_host[drive]);
    out->below = std::strlen(out->host);
    return out->at < 0 ? nullptr : joined + 1;
}

// A component matched as DOS matches names, in a long path: one name, of bytes DOS takes.
bool dos_component_sound(const char* component) {
    if (!component[0] || std::strcmp(component, ".") == 0 || std::strcmp(component, "..") == 0)
        return false;
    for (; *component; ++component)
        if (dos_name_byte_refused(static_cast<std::uint8_t>(*component))) return false;
    return true;
}

// The exact name as the host name, and its code page 437 spelling ("" when it has none, which
// leaves it to no DOS name). False when it is no name: empty, "." or "..".
bool take_exact(char* name, const char* component, char* dos_name) {
    if (!component[0] || std::strcmp(component, ".") == 0 || std::strcmp(component, "..") == 0)
        return false;
    std::strcpy(name, component);
    if (utf8_to_cp437_text(component, dos_name, host_name_bytes) < 0) dos_name[0] = 0;
    return true;
}

// Maps the components onto the host: a DOS path's, backslash-joined, or a long path's behind
// its mark, each after the separator that says how it is matched. joined is the caller's own:
// each component is cut out of it in place while it is looked up (a failed mapping may leave
// one cut).
bool map_to_host(char* joined, DrivePath* out, DriveWalk walk) {
    bool long_path = joined[0] == dos_long_path_mark;
    char* text = long_path ? start_long(joined, out) : start_mapping(joined, out);
    if (!text) return false;
    out->exists = true;
    while (*text) {
        bool exact = long_path && *text++ == '/';
        const char* component = text;
        char* end = text;
        while (*end && *end != '\\' && *end != '/') ++end;
        char separator = *end;
        *end = 0;
        if (long_path && !exact && !dos_component_sound(component)) return false;

        // The name is looked up in place, after a slash (a root of "/" has its own): there must
        // be room for both.
        std::size_t used = std::strlen(out->host);
        if (sizeof out->host - used <= host_name_bytes) return false;
        if (out->host[used - 1] != '/') out->host[used++] = '/';
        if (out->at != AT_FDCWD) out->below = used;
        char dos_name[host_name_bytes];
        char* name = out->host + used;
        if (exact) {
            if (!take_exact(name, component, dos_name)) return false;
            struct stat info;
            out->exists = out->exists && fstatat(out->at, name, &info, AT_SYMLINK_NOFOLLOW) == 0;
        } else {
            if (out->exists) {
                bool keep = separator == 0;
                out->exists = find_entry(out->at, out->host, used, component, dos_name, keep);
            }
            if (!out->exists && !take_as_given(name, component, dos_name)) return false;
        }
        if (long_path) out->dos[0] = 0;
        if (!join_name(out->dos, dos_name, std::strlen(dos_name))) return false;
        *end = separator;
        text = separator && !long_path ? end + 1 : end;
        // Below the current directory a long path passes no link, whoever asks.
        if (separator && out->at != AT_FDCWD)
            enter_directory(out, long_path ? DriveWalk::pinned : walk);
    }
    return true;
}

} // namespace

int drive_resolve(const char* path, DrivePath* out, DriveWalk walk) {
    if (walk_handle) close(walk_handle - 1);
    walk_handle = 0;
    out->host[0] = 0;
    out->dos[0] = 0;
    out->exists = false;
    out->at = -1;
    out->below = 0;
    int drive = drive_table.current_drive;
    const char* rest = path;
    if (path[0] == 0) return -1;
    if (path[1] == ':' && path[0] != dos_long_path_mark) {
        // Bit 5 off makes an ASCII letter a capital; every other byte becomes a number no drive
        // has, which the presence check refuses.
        drive = (path[0] & 0xDF) - 'A';
        rest = path + 2;
    }
    if (!drive_present(drive)) return -1;
    out->drive = drive;

    char joined[drive_host_path_bytes];
    if (path[0] == dos_long_path_mark) {
        if (std::strlen(path) >= sizeof joined) return -1;
        std::strcpy(joined, path);
    } else {
        std::strcpy(joined, rest[0] == '\\' ? "" : drive_table.current[drive]);
        if (!push_all(joined, rest)) return -1;
    }
    return map_to_host(joined, out, walk) ? 0 : -1;
}
