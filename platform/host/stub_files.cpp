// The static stub's file-status and stamp calls, in place of the C library's.
//
// The library's versions carry fallbacks for kernels older than 2.6.39 (stat of an open
// descriptor through /proc/self/fd, stamps through utimes), about a kilobyte the stub needs on
// no kernel it can run on. Where the kernel's stat record is the library's own (64-bit x86 and
// ARM), these go straight to the system calls; elsewhere the library's stay in place.
// Only the static build links this file.
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#if defined(__x86_64__) || defined(__aarch64__)

extern "C" {

int fstatat(int dir, const char* path, struct stat* info, int flags) {
    return int(syscall(SYS_newfstatat, dir, path, info, flags));
}

int stat(const char* path, struct stat* info) {
    return fstatat(AT_FDCWD, path, info, 0);
}

int lstat(const char* path, struct stat* info) {
    return fstatat(AT_FDCWD, path, info, AT_SYMLINK_NOFOLLOW);
}

int fstat(int fd, struct stat* info) {
    return int(syscall(SYS_fstat, fd, info));
}

int utimensat(int dir, const char* path, const struct timespec stamps[2], int flags) {
    return int(syscall(SYS_utimensat, dir, path, stamps, flags));
}

// The kernel's utimensat stamps the descriptor itself when it is given no path.
int futimens(int fd, const struct timespec stamps[2]) {
    return int(syscall(SYS_utimensat, fd, nullptr, stamps, 0));
}

} // extern "C"

#endif
