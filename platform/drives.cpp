// The file operations of the drive model on POSIX: each resolves its DOS path (drive_paths.h),
// then makes the *at call on the name the resolution reached.
#include "platform/drives.h"

#include <errno.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <climits>
#include <cstring>

#include "platform/dos.h"
#include "platform/drive_listing.h"

namespace {

// With the entry's permission bits (0666 when its mode field holds none), which the system
// narrows by the umask, as for any file the user creates.
int create_new(const DrivePath& path, std::uint16_t mode) {
    mode_t bits = (mode & 0x8000) != 0 ? mode & 0777 : 0666;
    return openat(path.at, drive_path_name(path),
                  O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, bits);
}

// The status of what stands at the name; the directory at itself for an empty name (a path
// that is the current directory).
int status_at(const DrivePath& path, struct stat* info, int flags) {
    const char* name = drive_path_name(path);
    return fstatat(path.at, name, info, name[0] ? flags : flags | AT_EMPTY_PATH);
}

// Whether the path names something in a directory, not the directory itself ("X:" alone, a
// root): a long path always does, though its name may have no DOS spelling.
bool names_an_entry(const DrivePath& resolved, const char* path) {
    return resolved.dos[0] || path[0] == dos_long_path_mark;
}

} // namespace

int drive_open_read(const char* path) {
    DrivePath resolved;
    int at = AT_FDCWD;
    const char* name = path; // a host path: the program's own file, the tool's files
    int flags = O_RDONLY | O_CLOEXEC | O_NONBLOCK;
    if (path[0] != '/') {
        if (drive_resolve(path, &resolved) < 0) return -1;
        at = resolved.at;
        name = drive_path_name(resolved);
        flags |= O_NOFOLLOW; // a link at a DOS name's place is not what DOS would see there
    }
    // Only a regular file is a file to DOS: a directory, a FIFO or a device opened here would
    // be read as one (or block the open for good).
    int fd = openat(at, name, flags);
    if (fd < 0) return -1;
    struct stat info;
    if (fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) {
        close(fd);
        return -1;
    }
    if (name == path) drive_read_ahead(fd);
    return fd;
}

int drive_create(const char* path, std::uint16_t mode) {
    DrivePath resolved;
    if (drive_resolve(path, &resolved) < 0 || !names_an_entry(resolved, path)) return -1;
    // Whatever stands at the name (a file, a link, a FIFO, a second name of a file) is
    // replaced, never opened: cutting it in place would write through a link or into the
    // other names of a hard-linked file. A directory is not removed; the create fails.
    int fd = create_new(resolved, mode);
    bool replaced = fd < 0 && errno == EEXIST;
    if (replaced && drive_may_replace() && unlinkat(resolved.at, drive_path_name(resolved), 0) == 0)
        fd = create_new(resolved, mode);
    if (fd < 0) return -1;
    // A name the listing did not know was made by someone else meanwhile: it is read again.
    if (replaced && !resolved.exists) listing_forget();
    listing_note(resolved.at, resolved.host, resolved.dos, replaced);
    return fd;
}

// The listing may hold the name: it is read again.
int drive_delete(const char* path) {
    DrivePath resolved;
    if (drive_resolve(path, &resolved) < 0 ||
        unlinkat(resolved.at, drive_path_name(resolved), 0) != 0)
        return -1;
    listing_forget();
    return 0;
}

void drive_forget(int fd) {
    drive_io_forget(fd);
}

void drive_close(int fd) {
    if (fd < 0) return;
    drive_forget(fd);
    close(fd);
}

int drive_get_attributes(const char* path) {
    DrivePath resolved;
    if (drive_resolve(path, &resolved, DriveWalk::following) < 0) return -1;
    // Anything at the name exists, a dangling link included; a link to a directory is one
    // (the directories of a path may be links, they are the user's own), but in a long path,
    // which passes no link: there it is a file in a folder's way.
    struct stat info;
    if (!resolved.exists || status_at(resolved, &info, AT_SYMLINK_NOFOLLOW) != 0) return -1;
    if (S_ISLNK(info.st_mode) &&
        (path[0] == dos_long_path_mark || status_at(resolved, &info, 0) != 0))
        return 0x20;
    if (S_ISDIR(info.st_mode)) return 0x10;
    // Archive (written since the last backup, as a fresh file is), and read-only when so.
    return 0x20 | ((info.st_mode & S_IWUSR) == 0);
}

int drive_make_dir(const char* path, std::uint16_t mode) {
    DrivePath resolved;
    if (drive_resolve(path, &resolved, DriveWalk::following) < 0) return -1;
    if (!names_an_entry(resolved, path)) return -1; // a root always exists
    mode_t bits = (mode & 0x8000) != 0 ? mode & 0777 : 0777;
    if (mkdirat(resolved.at, drive_path_name(resolved), bits) != 0) return -1;
    listing_note(resolved.at, resolved.host, resolved.dos, false);
    return 0;
}

int drive_remove_dir(const char* path) {
    DrivePath resolved;
    if (drive_resolve(path, &resolved, DriveWalk::following) < 0 || resolved.dos[0] == 0 ||
        unlinkat(resolved.at, drive_path_name(resolved), AT_REMOVEDIR) != 0)
        return -1;
    listing_forget();
    return 0;
}

int drive_open_folder(const char* path) {
    DrivePath resolved;
    if (drive_resolve(path, &resolved) < 0 || !resolved.exists || resolved.at == -1) return -1;
    return openat(resolved.at, drive_path_name(resolved),
                  O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
}

int drive_change_dir(const char* path, bool move_process) {
    DrivePath resolved;
    if (drive_resolve(path, &resolved, DriveWalk::following) < 0) return -1;
    // The directory named is entered as it is now (a link there followed: it is the user's
    // choice of a folder) and held from here on.
    const char* name = drive_path_name(resolved);
    int fd = openat(resolved.at, name[0] ? name : ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return -1;
    if (move_process && fchdir(fd) != 0) {
        close(fd);
        return -1;
    }
    drive_set_current(resolved.drive, fd, resolved.dos, resolved.host);
    return 0;
}

std::int64_t drive_free_bytes(int drive) {
    // The drive's current directory, where the installer has moved into the destination: a
    // file system mounted below the root is the one the files go to.
    struct statvfs info;
    int fd = drive_current_fd(drive);
    if (fd < 0 || fstatvfs(fd, &info) != 0) return -1;
    unsigned long long blocks = info.f_bavail;
    unsigned long long size = info.f_frsize ? info.f_frsize : info.f_bsize;
    std::int64_t bytes; // more room than it can say is as good as the most it can
    return __builtin_mul_overflow(blocks, size, &bytes) ? INT64_MAX : bytes;
}

std::int32_t drive_cluster_bytes(int drive) {
    struct statvfs info;
    int fd = drive_current_fd(drive);
    if (fd < 0 || fstatvfs(fd, &info) != 0) return -1;
    unsigned long size = info.f_frsize ? info.f_frsize : info.f_bsize;
    return size > 0x40000000ul ? 0x40000000 : std::int32_t(size);
}
