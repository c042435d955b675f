// The static stub's file-status, free-space, stamp, open, directory and working-directory
// calls, and its string searches, in place of the C library's.
//
// The library's versions carry fallbacks for kernels older than 2.6.39 (stat of an open
// descriptor through /proc/self/fd, stamps through utimes, close-on-exec set afterwards), and
// getcwd allocates when it is given no buffer: over a kilobyte the stub needs on no kernel it
// can run on, and the stub always passes a buffer. The library's plain calls (mkdirat,
// unlinkat, fchdir, lseek) are the system call each too, but bring a second errno helper of their
// own beside the stub's syscall; its directory stream a zeroing allocation the stub has no other
// use for. The library's string calls work a word at
// a time, which pays only on strings far longer than the stub's paths. Where the kernel's stat
// record is the library's own (64-bit x86 and ARM), these go straight to the system calls;
// elsewhere the library's stay in place. Only the static build links this file.
#include <cerrno>
#include <cstdarg>
#include <cstddef>
#include <cstdlib>
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/statfs.h>
#include <sys/statvfs.h>
#include <sys/syscall.h>
#include <unistd.h>

// (Never over glibc, whose declarations of these differ.)
#if (defined(__x86_64__) || defined(__aarch64__)) && !defined(__GLIBC__)

extern "C" {

#if defined(__x86_64__)
#define SFX_ASM_TEXT(x) #x
#define SFX_ASM_VALUE(x) SFX_ASM_TEXT(x)

// In assembly: a variadic function reading its mode through va_arg first stores every argument
// register, 60 bytes more. The mode goes to the kernel whether or not the caller passed one; the
// kernel reads it only with O_CREAT or O_TMPFILE, which the stub's calls pass it with. open moves
// its arguments into openat's (AT_FDCWD first), openat moves them into syscall's own (number,
// dirfd, path, flags, mode), and syscall's tail sets errno.
// clang-format off
__attribute__((naked)) int openat(int, const char*, int, ...) {
    asm("mov %ecx, %r8d\n\t"
        "mov %edx, %ecx\n\t"
        "or $" SFX_ASM_VALUE(O_LARGEFILE) ", %ecx\n\t"
        "mov %rsi, %rdx\n\t"
        "movslq %edi, %rsi\n\t"
        "mov $" SFX_ASM_VALUE(SYS_openat) ", %edi\n\t"
        "jmp syscall");
}

__attribute__((naked)) int open(const char*, int, ...) {
    asm("mov %edx, %ecx\n\t"
        "mov %esi, %edx\n\t"
        "mov %rdi, %rsi\n\t"
        "mov $" SFX_ASM_VALUE(AT_FDCWD) ", %edi\n\t"
        "jmp openat");
}
// clang-format on
#else
int openat(int dir, const char* path, int flags, ...) {
    unsigned mode = 0;
    if (flags & O_CREAT) {
        va_list arguments;
        va_start(arguments, flags);
        mode = va_arg(arguments, unsigned);
        va_end(arguments);
    }
    return int(syscall(SYS_openat, dir, path, flags | O_LARGEFILE, mode));
}

int open(const char* path, int flags, ...) {
    unsigned mode = 0;
    if (flags & O_CREAT) {
        va_list arguments;
        va_start(arguments, flags);
        mode = va_arg(arguments, unsigned);
        va_end(arguments);
    }
    return openat(AT_FDCWD, path, flags, mode);
}
#endif

ssize_t read(int fd, void* buffer, std::size_t count) {
    return syscall(SYS_read, fd, buffer, count);
}

ssize_t write(int fd, const void* buffer, std::size_t count) {
    return syscall(SYS_write, fd, buffer, count);
}

// An interrupted close has closed the descriptor on Linux: that is success.
int close(int fd) {
    long result = syscall(SYS_close, fd);
    return result < 0 && errno == EINTR ? 0 : int(result);
}

ssize_t readlink(const char* path, char* buffer, std::size_t size) {
    return syscall(SYS_readlinkat, AT_FDCWD, path, buffer, size);
}

// The kernel answers with the length, or with a path that does not begin at the root when the
// directory is unreachable from this process's root; that is no working directory.
char* getcwd(char* buffer, std::size_t size) {
    long length = syscall(SYS_getcwd, buffer, size);
    if (length < 0) return nullptr;
    if (length == 0 || buffer[0] != '/') {
        errno = ENOENT;
        return nullptr;
    }
    return buffer;
}

// The calls relative to a directory descriptor, by which the drive layer reaches the names in a
// drive's current directory.
int mkdirat(int dir, const char* path, mode_t mode) {
    return int(syscall(SYS_mkdirat, dir, path, mode));
}

int unlinkat(int dir, const char* path, int flags) {
    return int(syscall(SYS_unlinkat, dir, path, flags));
}

int fchdir(int fd) {
    return int(syscall(SYS_fchdir, fd));
}

off_t lseek(int fd, off_t offset, int whence) {
    return syscall(SYS_lseek, fd, offset, whence);
}

// Kept out of line: inlined at every stat and lstat, it made the stub 16 bytes larger.
__attribute__((noinline)) int fstatat(int dir, const char* path, struct stat* info, int flags) {
    return int(syscall(SYS_newfstatat, dir, path, info, flags));
}

int fstat(int fd, struct stat* info) {
    return int(syscall(SYS_fstat, fd, info));
}

int utimensat(int dir, const char* path, const struct timespec stamps[2], int flags) {
    return int(syscall(SYS_utimensat, dir, path, stamps, flags));
}

int fstatvfs(int fd, struct statvfs* out) {
    struct statfs info;
    if (syscall(SYS_fstatfs, fd, &info) != 0) return -1;
    *out = {};
    out->f_bsize = info.f_bsize;
    out->f_frsize = info.f_frsize ? info.f_frsize : info.f_bsize;
    out->f_blocks = info.f_blocks;
    out->f_bfree = info.f_bfree;
    out->f_bavail = info.f_bavail;
    out->f_files = info.f_files;
    out->f_ffree = info.f_ffree;
    out->f_favail = info.f_ffree;
    out->f_fsid = (unsigned long)info.f_fsid.__val[0];
    out->f_flag = info.f_flags;
    out->f_namemax = info.f_namelen;
    return 0;
}

// A directory stream: the kernel's records, a buffer of them at a time, handed out one by one.
struct __dirstream {
    int fd;
    int at;  // the next record's offset in records
    int end; // the bytes of records the kernel gave
    alignas(8) char records[2048];
};

// The descriptor belongs to the stream from here on; a failure leaves it to the caller.
DIR* fdopendir(int fd) {
    DIR* dir = static_cast<DIR*>(std::malloc(sizeof(DIR)));
    if (!dir) return nullptr;
    dir->fd = fd;
    dir->at = dir->end = 0;
    return dir;
}

// Null at the end of the directory and at a failure (errno then says which).
struct dirent* readdir(DIR* dir) {
    if (dir->at >= dir->end) {
        long length = syscall(SYS_getdents64, dir->fd, dir->records, sizeof dir->records);
        if (length <= 0) return nullptr;
        dir->at = 0;
        dir->end = int(length);
    }
    auto* entry = reinterpret_cast<struct dirent*>(dir->records + dir->at);
    dir->at += entry->d_reclen;
    return entry;
}

int closedir(DIR* dir) {
    int result = close(dir->fd);
    std::free(dir);
    return result;
}

// Plain loops, a byte at a time; built without the loop-to-library-call rewriting, which would
// make them call themselves, and kept whether or not the link-time optimiser sees a caller
// (the library's own calls reach them too).
#define SFX_LIBRARY_LOOP __attribute__((used, optimize("no-tree-loop-distribute-patterns")))

SFX_LIBRARY_LOOP char* strchr(const char* s, int c) {
    for (;; ++s) {
        if (*s == char(c)) return const_cast<char*>(s);
        if (!*s) return nullptr;
    }
}

SFX_LIBRARY_LOOP std::size_t strlen(const char* s) {
    const char* end = s;
    while (*end) ++end;
    return std::size_t(end - s);
}

SFX_LIBRARY_LOOP char* strrchr(const char* s, int c) {
    const char* last = nullptr;
    for (;; ++s) {
        if (*s == char(c)) last = s;
        if (!*s) return const_cast<char*>(last);
    }
}

SFX_LIBRARY_LOOP int strcmp(const char* a, const char* b) {
    while (*a && *a == *b) {
        ++a;
        ++b;
    }
    return int(static_cast<unsigned char>(*a)) - int(static_cast<unsigned char>(*b));
}

SFX_LIBRARY_LOOP int memcmp(const void* a, const void* b, std::size_t n) {
    const auto* x = static_cast<const unsigned char*>(a);
    const auto* y = static_cast<const unsigned char*>(b);
    for (; n; --n, ++x, ++y)
        if (*x != *y) return int(*x) - int(*y);
    return 0;
}

SFX_LIBRARY_LOOP char* strcat(char* to, const char* from) {
    char* out = to;
    while (*out) ++out;
    while ((*out++ = *from++)) {}
    return to;
}

SFX_LIBRARY_LOOP char* strncat(char* to, const char* from, std::size_t n) {
    char* out = to;
    while (*out) ++out;
    while (n-- && *from) *out++ = *from++;
    *out = 0;
    return to;
}

SFX_LIBRARY_LOOP char* strcpy(char* to, const char* from) {
    char* out = to;
    while ((*out++ = *from++)) {}
    return to;
}

// The kernel's utimensat stamps the descriptor itself when it is given no path.
int futimens(int fd, const struct timespec stamps[2]) {
    return int(syscall(SYS_utimensat, fd, nullptr, stamps, 0));
}

} // extern "C"

#endif
