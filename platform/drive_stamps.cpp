// Stamps and modes of the files the drive layer writes.
#include "platform/drive_stamps.h"

#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include "platform/dos_time.h"

namespace {

// The umask plus one; 0 until read (zero-initialised: no file space).
long umask_plus_one;
// fd + 1 of the file created last, 0 when none.
int written_handle;

} // namespace

void drive_stamps_reset() {
    umask_plus_one = 0;
}

void drive_stamps_created(int fd) {
    written_handle = fd + 1;
}

void drive_stamps_forget(int fd) {
    if (fd + 1 == written_handle) written_handle = 0;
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

long drive_file_mode_change(int fd, std::uint16_t mode) {
    if ((mode & 0x8000) == 0) return -1; // the field holds no mode
    // umask can only be read by setting it; nothing runs in between that creates files, and
    // nothing changes it later. Bare system calls: the C library's fchmod carries a fallback
    // through /proc the stub can spare.
    if (umask_plus_one == 0) {
        umask_plus_one = syscall(SYS_umask, 0) + 1;
        syscall(SYS_umask, umask_plus_one - 1);
    }
    long mask = umask_plus_one - 1;
    long wanted = mode & 0777 & ~mask;
    // The file this layer has just created has the mode its create gave it.
    if (fd + 1 == written_handle && wanted == (0666 & ~mask)) return -1;
    return wanted;
}

void drive_set_file_mode(int fd, std::uint16_t mode) {
    long wanted = drive_file_mode_change(fd, mode);
    if (wanted >= 0) syscall(SYS_fchmod, fd, wanted);
}
