// The drive model's file operations by DOS path, shared by the host layer and the test double,
// over the units below them:
//   platform/drive_table.h    the drives, their roots and current directories (held open);
//   platform/drive_paths.h    DOS paths and their resolution onto the host;
//   platform/dos_names.h      DOS names compared, refused, and matched to host names;
//   platform/drive_listing.h  the kept listing of the last directory a name was looked up in;
//   platform/drive_io.h       reads, writes and seeks on open files, the program file read ahead;
//   platform/drive_stamps.h   dates and permission bits of the files written.
//
// What stands at a name: the last name of a path is never followed. Anything there exists (a
// dangling link too); a create replaces whatever is there but a directory, and an open for
// reading takes only a regular file. Every call below reaches its name as its resolution says
// (platform/drive_paths.h): a name in or below a drive's current directory through that
// directory's descriptor, so a file the installer makes in its destination lands there whatever
// has become of the path to it since it was entered.
#pragma once

#include <cstddef>
#include <cstdint>
#include <ctime>

#include "platform/dos_names.h"
#include "platform/drive_io.h"
#include "platform/drive_paths.h"
#include "platform/drive_stamps.h"
#include "platform/drive_table.h"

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
void drive_close(int fd);
// What drive_close does besides the close itself, for a file whose close another thread makes.
void drive_forget(int fd);
// The directory calls follow links on the way below the current directory (DriveWalk::
// following): they make and choose a destination, which is the user's own way.
int drive_get_attributes(const char* path);
// A new directory gets the permission bits of an entry's mode field (bit 15 set: bits 0-8,
// else rwx for all), less the umask, as a file gets them.
int drive_make_dir(const char* path, std::uint16_t mode);
// The directory at the path (reached as the file calls reach names: no link passed below the
// current directory, none at the name), opened to be stamped later; -1 when it is none.
int drive_open_folder(const char* path);
int drive_remove_dir(const char* path);
// Sets the drive's current directory (not the current drive), opened and held from now on;
// also the process's working directory when move_process is true.
int drive_change_dir(const char* path, bool move_process);
// statvfs of the drive's current directory (the file system the next files go to): available
// blocks times fragment size; -1 when the drive is absent.
std::int64_t drive_free_bytes(int drive);
// The fragment size of the same statvfs (its block size where it gives none); -1 as above.
std::int32_t drive_cluster_bytes(int drive);
