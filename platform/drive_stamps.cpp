// Stamps of the files the drive layer writes.
#include "platform/drive_stamps.h"

#include <sys/stat.h>

#include "platform/dos_time.h"

bool drive_file_stamps(std::uint16_t time, std::uint16_t date, struct timespec stamps[2]) {
    std::int64_t seconds = dos_stamp_to_time(time, date);
    if (seconds < 0) return false;
    stamps[0].tv_sec = static_cast<time_t>(seconds);
    stamps[0].tv_nsec = 0;
    // futimens takes the access time first and the modification time second; both get the one
    // moment the words name.
    stamps[1] = stamps[0];
    return true;
}

int drive_set_file_time(int fd, std::uint16_t time, std::uint16_t date) {
    struct timespec stamps[2];
    // A refused conversion leaves stamps unset, so this return must come before futimens reads
    // them.
    if (fd < 0 || !drive_file_stamps(time, date, stamps)) return -1;
    return futimens(fd, stamps) == 0 ? 0 : -1;
}
