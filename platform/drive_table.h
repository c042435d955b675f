// The drive table: which host directory each DOS drive letter stands for, and where each
// drive's current directory is.
//
// Data model:
//   DriveTable   one per process (drive_table). For each of the 26 letters:
//     root          the host directory that is the drive's root ("" when the drive is absent);
//     current       the drive's current directory below that root, as DOS keeps it: its
//                   components in their stored spelling, code page 437, joined by single
//                   backslashes, without a leading or trailing one ("" is the root, "GAMES\NEW"
//                   is C:\GAMES\NEW);
//     current_host  the same directory's host path (UTF-8) as it was when it became current;
//     current_handle  a descriptor of that directory plus one (0 when none), opened when it
//                   became current (the drive's attach for its root, a change of directory) and
//                   held until the next one: the files made there are made relative to it, so
//                   no later change of the path (a folder on the way replaced by a link) can
//                   steer them elsewhere;
//   and the current drive (0 = A:). The host layer fills it at first use (C: = the directory
//   the program was started in), the test double at every reset (temporary directories).
#pragma once

#include <cstddef>

#include "platform/dos_names.h"

constexpr int drive_count = 26;
constexpr std::size_t drive_host_path_bytes = 4096;
constexpr std::size_t drive_dos_path_bytes = 256;
// The longest root, in bytes without its zero: a slash and a name of host_name_bytes (with its
// zero) must still fit behind it in a host path.
constexpr std::size_t drive_root_max = drive_host_path_bytes - host_name_bytes - 1;

struct DriveTable {
    char root[drive_count][drive_host_path_bytes];
    char current[drive_count][drive_dos_path_bytes];
    char current_host[drive_count][drive_host_path_bytes];
    int current_handle[drive_count];
    int current_drive;
};

extern DriveTable drive_table;

// Every drive absent (their descriptors closed), current drive C:.
void drive_table_clear();
// Makes the drive present with host_dir as its root (an absolute directory, no trailing slash
// needed, links along it followed) and its current directory at the root. Returns 0, or -1
// when the name is longer than drive_root_max or is no directory that opens (the drive is
// absent then).
int drive_attach(int drive, const char* host_dir);
// Makes the host directory and every missing one above it (links along it are followed), then
// attaches it as the drive: a host path reaches the drive table only this way. 0, or -1 when
// it is too long (then nothing is made) or no directory afterwards, with errno the first
// failure of a directory's creation (dos_last_error reads it), else the attach's.
int drive_attach_made(int drive, const char* host_dir);
// Removes the directories the last drive_attach_made made, deepest first, as long as they are
// empty: an install refused before it wrote anything leaves no folder of its own behind.
void drive_remove_made();
void drive_detach(int drive);
bool drive_present(int drive);
// Makes a present drive current; an absent or out-of-range number changes nothing.
void drive_select(int drive);
// Makes the directory open at fd (taken over) the drive's current one, with its DOS form and
// host path (each fits its buffer: they come from a resolution).
void drive_set_current(int drive, int fd, const char* dos, const char* host);
// The descriptor of the drive's current directory, or -1.
int drive_current_fd(int drive);
