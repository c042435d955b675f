// The dates the installer gives the files it writes. (Their permission bits come with the
// create: drive_create.)
#pragma once

#include <cstdint>
#include <ctime>

// The modification time of an open file from DOS words (platform/dos_time.h); -1, the file
// untouched, when they name no real date or time.
int drive_set_file_time(int fd, std::uint16_t time, std::uint16_t date);
// The times the DOS words name (false for no real date or time).
bool drive_file_stamps(std::uint16_t time, std::uint16_t date, struct timespec stamps[2]);
