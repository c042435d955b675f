// The dates and permission bits the installer gives the files it writes.
//
// Data model:
//   the umask    the process's file creation mask, read once, at the first mode asked for
//                after the drive table was set up (nothing changes it later);
//   the created  the handle of the file the drive layer created last, until it is closed: the
//                installer gives each file its mode through the handle that wrote it, and
//                what the create made needs no second call when the mode is the one the create
//                gave (0666 less the umask).
#pragma once

#include <cstdint>
#include <ctime>

// Forgets the umask read (the table was set up again).
void drive_stamps_reset();
// The file at fd was just created with 0666 less the umask; forgotten at its close.
void drive_stamps_created(int fd);
void drive_stamps_forget(int fd);

// The modification time of an open file from DOS words (platform/dos_time.h); -1, the file
// untouched, when they name no real date or time.
int drive_set_file_time(int fd, std::uint16_t time, std::uint16_t date);
// The same split in two: the times the DOS words name (false for no real date or time), and
// the permission bits a file needs, or -1 when it needs no change.
bool drive_file_stamps(std::uint16_t time, std::uint16_t date, struct timespec stamps[2]);
long drive_file_mode_change(int fd, std::uint16_t mode);
// fchmod of an open file to an entry mode's permission bits less the umask, as dos.h says.
void drive_set_file_mode(int fd, std::uint16_t mode);
