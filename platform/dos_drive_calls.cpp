// The dos.h calls that are the drive table's alone, the same on the host and in the test
// double. Both implementations compile this file beside their own; each defines
// drive_table_ensure, so that a path is never resolved against a table nobody set up.
#include <errno.h>
#include <unistd.h>

#include <cstring>

#include "platform/dos.h"
#include "platform/drive_paths.h"
#include "platform/drives.h"

DosHandle dos_open_read(const char* path) {
    drive_table_ensure();
    return drive_open_read(path);
}

std::int32_t dos_read(DosHandle h, void* buffer, std::uint32_t count) {
    return drive_read(h, buffer, count);
}

std::int64_t dos_seek(DosHandle h, std::int64_t offset, DosSeek origin) {
    return drive_seek(h, offset, origin == DosSeek::from_current);
}

std::int64_t dos_file_length(DosHandle h) {
    return drive_file_length(h);
}

int dos_get_attributes(const char* path) {
    drive_table_ensure();
    return drive_get_attributes(path);
}

int dos_delete(const char* path) {
    drive_table_ensure();
    return drive_delete(path);
}

int dos_make_dir(const char* path, std::uint16_t mode) {
    drive_table_ensure();
    errno = 0; // a path the drive model refuses sets none
    return drive_make_dir(path, mode);
}

DosHandle dos_open_folder(const char* path) {
    drive_table_ensure();
    return drive_open_folder(path);
}

int dos_stamp_folder(DosHandle h, std::uint16_t time, std::uint16_t date) {
    int stamped = drive_set_file_time(h, time, date);
    close(h);
    return stamped;
}

int dos_remove_dir(const char* path) {
    drive_table_ensure();
    return drive_remove_dir(path);
}

int dos_found_path(const char* long_path, char* out, std::size_t capacity) {
    drive_table_ensure();
    DrivePath found;
    if (long_path[0] != dos_long_path_mark || drive_resolve(long_path, &found) != 0 ||
        !found.exists)
        return -1;
    // A long path's host path is the current directory's, a slash, and the names as found.
    const char* below = found.host + std::strlen(drive_table.current_host[found.drive]);
    if (*below == '/') ++below;
    std::size_t length = std::strlen(below);
    if (length >= capacity) return -1;
    std::memcpy(out, below, length + 1);
    return 0;
}

// Also what drive_attach_made leaves behind it.
int dos_last_error() {
    if (errno == EACCES || errno == EPERM || errno == EROFS) return dos_error_access_denied;
    return errno == ENOTDIR || errno == EEXIST ? dos_error_file_exists : dos_error_path_not_found;
}

// errno as the failed create left it: the host's create makes no other call after it fails,
// and the test double sets errno for the failures it makes up.
DosCreateFailure dos_create_failure() {
    if (errno == EROFS) return DosCreateFailure::write_protected;
    return errno == ENOSPC || errno == EDQUOT ? DosCreateFailure::disk_full
                                              : DosCreateFailure::other;
}

int dos_current_dir(char* out, std::size_t capacity) {
    drive_table_ensure();
    const char* current = drive_table.current[drive_table.current_drive];
    std::size_t length = std::strlen(current);
    if (length >= capacity) return -1;
    std::memcpy(out, current, length + 1);
    return 0;
}

void dos_select_drive(int drive) {
    drive_table_ensure();
    drive_select(drive);
}

int dos_current_drive() {
    drive_table_ensure();
    return drive_table.current_drive;
}
