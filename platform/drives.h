// The drive table and DOS path resolution, shared by the host layer and the test double.
//
// Data model:
//   DriveTable   one per process (drive_table). For each of the 26 letters, the host directory
//                that is the drive's root ("" when the drive is absent) and the drive's current
//                directory below that root, as DOS keeps it; plus the current drive (0 = A:).
//                The host layer fills it at first use (C: = the directory the program was
//                started in), the test double at every reset (temporary directories).
//   current dir  the components below the root in their stored spelling, code page 437,
//                joined by single backslashes, without a leading or trailing one: "" is the
//                root, "GAMES\NEW" is C:\GAMES\NEW.
//   DrivePath    a resolved path: its drive, its host path (UTF-8) and its DOS form below the
//                root (same shape as a current dir), whose components exist as far as they
//                were found.
//
// Resolution of a DOS path, the rules every file operation shares:
//   - "X:" in front names drive X (either case), otherwise the current drive; an absent drive
//     fails. A leading backslash starts at the root, anything else at the drive's current
//     directory. "X:" alone is that drive's current directory; an empty path fails.
//   - Empty components (doubled, leading or trailing backslashes) and "." are skipped, ".."
//     drops the previous component and never climbs above the root.
//   - A component holding a byte DOS refuses in names (control codes 0x00-0x1F and
//     " * + , / : ; < = > ? [ \ ] |) fails the whole resolution, as on DOS.
//   - Each component is looked up in its host directory case-insensitively (ASCII letters and
//     the accented pairs of code page 437): an exact match wins, else the first match in byte
//     order. Once a component does not exist, it and the rest are taken as given, translated
//     from code page 437 to UTF-8, which is how new names are created.
//   - A path beginning with '/' is no DOS path ('/' is refused in names): host paths reach only
//     drive_open_read, so no destination or target can ever name a place outside the drives.
//
// What stands at a name (the file operations): the directories along a path are followed
// wherever they lead, links included, since they are the user's own; the last name is never
// followed. Anything there exists (a dangling link too); a create replaces whatever is there
// but a directory, and an open for reading takes only a regular file.
#pragma once

#include <cstddef>
#include <cstdint>
#include <ctime>

constexpr int drive_count = 26;
constexpr std::size_t drive_host_path_bytes = 4096;
constexpr std::size_t drive_dos_path_bytes = 256;

struct DriveTable {
    char root[drive_count][drive_host_path_bytes];
    char current[drive_count][drive_dos_path_bytes];
    int current_drive;
};

extern DriveTable drive_table;

// ---- the table ----
// Every drive absent, current drive C:.
void drive_table_clear();
// Makes the drive present with host_dir as its root (an absolute directory, no trailing slash
// needed) and its current directory at the root. Returns 0, or -1 when the name does not fit
// (the drive is absent then).
int drive_attach(int drive, const char* host_dir);
// Makes the host directory and every missing one above it (links along it are followed), then
// attaches it as the drive: a host path reaches the drive table only this way. 0, or -1 when
// it is no directory afterwards.
int drive_attach_made(int drive, const char* host_dir);
void drive_detach(int drive);
bool drive_present(int drive);
// Makes a present drive current; an absent or out-of-range number changes nothing.
void drive_select(int drive);

struct DrivePath {
    int drive;   // 0 = A:
    bool exists; // every component was found (the last one as the kept listing knows it)
    char host[drive_host_path_bytes];
    char dos[drive_dos_path_bytes];
};

// Resolves a DOS path by the rules above. Returns 0, or -1 when it cannot be resolved.
int drive_resolve(const char* path, DrivePath* out);

// Case-insensitive equality of two code page 437 names as DOS compares them.
bool dos_names_equal(const char* a, const char* b);
// True for a byte DOS refuses in file names.
bool dos_name_byte_refused(std::uint8_t byte);

// ---- operations both implementations share (results as in dos.h) ----
// Sets the table up when nothing has yet: defined by each implementation of dos.h (the host
// from the starting directory, the test double by a reset) and called by the dos.h calls that
// resolve paths or read the table.
void drive_table_ensure();
// Also takes a host path (one that begins with '/': the program's own file, the companion
// tool's files), the only call that does.
int drive_open_read(const char* path);
// The new file gets the entry mode's permission bits as dos_create says (the umask is the
// system's to apply).
int drive_create(const char* path, std::uint16_t mode);
// Whether the create may replace what stands at a name: defined by each implementation (not
// while a file created before is open: its close may yet show it incomplete, and the run stop).
bool drive_may_replace();
int drive_delete(const char* path);
std::int32_t drive_read(int fd, void* buffer, std::uint32_t count);
std::int32_t drive_write(int fd, const void* buffer, std::uint32_t count);
std::int64_t drive_seek(int fd, std::int64_t offset, int from_current);
std::int64_t drive_file_length(int fd);
void drive_close(int fd);
// What drive_close does besides the close itself, for a file whose close another thread makes.
void drive_forget(int fd);
int drive_get_attributes(const char* path);
int drive_make_dir(const char* path);
// Sets the drive's current directory (not the current drive); also the process's working
// directory when move_process is true.
int drive_change_dir(const char* path, bool move_process);
// statvfs of the drive's current directory (the file system the next files go to): available
// blocks times fragment size; -1 when the drive is absent or its current directory is gone.
std::int64_t drive_free_bytes(int drive);

// The modification time of an open file from DOS words (platform/dos_time.h); -1, the file
// untouched, when they name no real date or time.
int drive_set_file_time(int fd, std::uint16_t time, std::uint16_t date);
// The times the DOS words name (false for no real date or time).
bool drive_file_stamps(std::uint16_t time, std::uint16_t date, struct timespec stamps[2]);
