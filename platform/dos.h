// File, drive, disk and console services the installer relies on.
//
// Everything above this layer speaks DOS: paths are code page 437 byte strings with an optional
// drive letter ("C:\GAMES\NEW", "\TOOLS", "BIN\X.EXE"), backslash separated, names matched
// case-insensitively. Drives are numbered from 0 for A: when the current drive is asked for, and
// selected by the same 0-based number. Results follow one convention: -1 for failure, 0 or a
// count for success.
//
// A long path (host and test double only; DOS has none): dos_long_path_mark, then each
// component after a separator that says how it is matched: '/' by its exact name (UTF-8, case
// kept), '\\' as DOS matches names (code page 437, case folded), e.g. ":/Data Files\\README.TXT".
// It lies below the current drive's current directory (reached from its held descriptor), holds
// no "." or "..", and no call passes a link on its way or, but to replace it, at its last name:
// so a tree of files is made there and nowhere else. Every call that takes a DOS path but the
// change of directory takes one.
constexpr char dos_long_path_mark = ':';

// Two implementations exist and are chosen at link time, never at run time:
//   platform/host    POSIX files under a drive table (C: is the directory the program was
//                    started in), statvfs free space, local-time DOS stamps;
//   platform/double  the same drive model over temporary directories, with drives, free space
//                    and write failures set per test (see platform/double/test_double.h).
#pragma once

#include <cstddef>
#include <cstdint>

// An open file. Handles are small non-negative numbers; -1 is "no file".
using DosHandle = int;
constexpr DosHandle dos_no_handle = -1;

// Attribute bit of a directory, as get_attributes reports it.
constexpr int dos_attr_directory = 0x10;

// Seek origins.
enum class DosSeek { from_start, from_current };

// Writes the path of the running program's own file into out. It is a host path (it begins with
// a slash), since the program need not lie on any drive; dos_open_read accepts such paths, and
// no other call does (a slash is never part of a DOS name). Returns 0, or -1 when it does not
// fit.
int dos_program_path(char* out, std::size_t capacity);

// Opens a DOS path, or a host path from dos_program_path, for reading. A handle, or -1.
DosHandle dos_open_read(const char* path);
// Bytes read, fewer than asked at end of file, -1 on a read error.
std::int32_t dos_read(DosHandle h, void* buffer, std::uint32_t count);
// The new position, or -1.
std::int64_t dos_seek(DosHandle h, std::int64_t offset, DosSeek origin);
// Length of the open file, or -1.
std::int64_t dos_file_length(DosHandle h);
// Closes the file: 0, or what went wrong with a file made by dos_create, the first thing of
// these (and -1 for a close that failed on any other file). The host writes a file made by
// dos_create beside its caller (platform/host/file_writer.h), so a write that dos_write took, or
// a stamp, can still fail; the close waits for the file's writes, its stamp and the close itself,
// and says so.
constexpr int dos_close_failed = -1;       // the close itself: the file may not be all there
constexpr int dos_close_write_failed = -2; // a write failed (an I/O error)
constexpr int dos_close_disk_full = -3;    // a write came up short
constexpr int dos_close_stamp_failed = -4; // written whole, but its date and time were refused
int dos_close(DosHandle h);
// The close of a file made by dos_create and said whole (dos_file_complete), handed over
// without waiting for it where the system takes it on (the host's writer), so the caller goes
// on with the next files meanwhile: a ticket above 0 for dos_close_result; where the close is
// made at once, its result (0 or one of the codes above), which dos_close_result gives back as
// it is. The handle is not the caller's any more.
int dos_close_later(DosHandle h);
// What dos_close would have said of the file a ticket stands for, once its close is carried
// out. A result spends the ticket.
int dos_close_result(int ticket);

// Creates the file with the permission bits of an entry's mode field (see payload/format.h):
// with bit 15 set, bits 0-8, else read and write for all; on the host the process's umask takes
// its bits off, as for any file the user creates, and DOS files have no such bits. So the file
// never stands open to more users than it ends up with. An existing file is cut to length 0
// (the host replaces whatever stands at the name with a new file, so nothing is written through
// a link; and replaces nothing while a file it created is still open). A handle, or -1.
DosHandle dos_create(const char* path, std::uint16_t mode);
// Why the last dos_create failed, in the terms its user is told. DOS's extended error (59h)
// names write protection (13h) and a full disk; its "access denied" (05h) at a name where
// nothing stands is a directory without a free entry, such as a full root directory (224 on
// a floppy), unless the disk has no cluster left to grow it by, which is a full disk. On the
// host, errno after the create: EROFS, ENOSPC or EDQUOT. A device name is DOS's alone (CON,
// NUL, ...: dos_create refuses them); other: the name is taken, refused or not reached.
enum class DosCreateFailure : std::uint8_t {
    other,
    write_protected,
    folder_full,
    device_name,
    disk_full,
};
DosCreateFailure dos_create_failure();
// Bytes written (fewer than asked when the disk is full), or -1; on the host, bytes taken,
// which dos_close confirms.
std::int32_t dos_write(DosHandle h, const void* buffer, std::uint32_t count);

// Tells the platform that a file dos_create made is whole: its last byte written and its
// contents checked. A run broken off (Ctrl-C, Ctrl-Break, a signal) removes the files it made
// that are not yet whole and keeps the others, though they may still be open (on the host
// their closes may still be under way). On the host a file is whole once the writes taken for
// it are carried out too.
void dos_file_complete(DosHandle h);

// Removes a file. 0, or -1.
int dos_delete(const char* path);

// Attribute bits of an existing file or directory (dos_attr_directory for a directory), or -1
// when the path does not exist or cannot be resolved.
int dos_get_attributes(const char* path);
// A new directory, with the permission bits of an entry's mode field as dos_create gives a file
// (0: rwx for all; on the host less the umask; DOS directories have no such bits).
int dos_make_dir(const char* path, std::uint16_t mode = 0);
// Removes a directory, only when it is empty. 0, or -1.
int dos_remove_dir(const char* path);
// Why the last dos_make_dir failed, as DOS says it: access denied (a folder that cannot be
// written to, a read-only disk), a file of that name (a file in the way), or the path not
// found (anything else: a name the drive refuses, a path too long).
constexpr int dos_error_path_not_found = 3;
constexpr int dos_error_access_denied = 5;
constexpr int dos_error_file_exists = 0x50;
int dos_last_error();
#ifndef SFX_DOS_STUB
// A directory opened to be stamped once its contents are written, or -1: a handle that only
// dos_stamp_folder takes. Below the current directory it is reached as files are, passing no
// link, and a link at the name is no directory. (DOS cannot date a directory: service 5701h
// takes only files, so the DOS stub has neither call.)
DosHandle dos_open_folder(const char* path);
// Sets the directory's modification time from DOS words (as dos_set_file_time) and closes it:
// 0, or -1 when the words name no real date or the system refused.
int dos_stamp_folder(DosHandle h, std::uint16_t time, std::uint16_t date);
#endif
int dos_change_dir(const char* path);

#ifndef SFX_DOS_STUB
// The path below the current directory of the file a long path finds (UTF-8, '/'-separated),
// in the spelling it is stored under, which differs from the path's own where a component
// matched as DOS matches names found one in other letters ("run.sh" for "RUN.SH"). Returns 0, or
// -1 when nothing stands there or it does not fit capacity.
int dos_found_path(const char* long_path, char* out, std::size_t capacity);
#endif
// The current directory of the current drive below its root, as DOS service 47h gives it: no
// drive, no leading or trailing backslash, "" at the root (at most 63 bytes on DOS). Returns 0,
// or -1 when it does not fit.
int dos_current_dir(char* out, std::size_t capacity);

// Selects the drive (0 = A:). No result: callers check with dos_current_drive.
void dos_select_drive(int drive);
int dos_current_drive();

// Free bytes on a drive (0 = current drive, 1 = A:, ...), 64-bit, or -1 when the drive is absent.
std::int64_t dos_free_bytes(int drive);
// The unit a drive gives files their room in (numbered as above): every file takes a whole
// number of them, so a 3000-byte file takes 32768 bytes of a disk with 32 KB clusters. DOS's
// cluster (sectors per cluster times bytes per sector), a POSIX file system's block; -1 when
// the drive is absent.
std::int32_t dos_cluster_bytes(int drive);

// Sets the modification time of an open file from DOS packed words (time: hours 15-11,
// minutes 10-5, seconds/2 4-0; date: year-1980 15-9, month 8-5, day 4-0), read as local time.
// On DOS the words are stored as they are, also those that name no real date or time (month 0
// or 13, day 0, hour 25): DOS keeps whatever it is given. Elsewhere such words cannot be
// represented: the file keeps its own time and the call returns -1. On a file made by
// dos_create, the system's refusal shows at its dos_close (the host stamps it beside the caller).
int dos_set_file_time(DosHandle h, std::uint16_t time, std::uint16_t date);

// Writes the bytes of a zero-terminated text to the console unchanged; line ends come from the
// text. On a terminal this first hands the screen back to the console (see pc.h).
void console_print(const char* text);
