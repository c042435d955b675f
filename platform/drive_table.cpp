// The drive table and the descriptors it holds.
#include "platform/drive_table.h"

#include <errno.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstring>

#include "platform/drive_listing.h"
#include "platform/drive_stamps.h"

// Zero-initialised, so that its 220 KB cost the stub no file space; both platforms start with
// drive_table_clear, which makes C: current.
DriveTable drive_table;

namespace {

constexpr int drive_c = 2;

void close_current(int drive) {
    int& handle = drive_table.current_handle[drive];
    if (handle) close(handle - 1);
    handle = 0;
}

// A directory, opened to be held; -1 when host is none.
int open_directory(const char* host) {
    return open(host, O_RDONLY | O_DIRECTORY | O_CLOEXEC);
}

// The host path of the last drive_attach_made, and the length of its first level that it made
// (0: none); every deeper level was made too.
char made_path[drive_host_path_bytes];
std::size_t made_from;

} // namespace

void drive_table_clear() {
    for (int drive = 0; drive < drive_count; ++drive) close_current(drive);
    std::memset(&drive_table, 0, sizeof drive_table);
    drive_table.current_drive = drive_c;
    listing_forget(); // new roots may reuse old paths
}

int drive_attach(int drive, const char* host_dir) {
    if (drive < 0 || drive >= drive_count) return -1;
    drive_detach(drive);
    listing_forget();
    std::size_t length = std::strlen(host_dir);
    if (length == 0 || length > drive_root_max) return -1;
    int fd = open_directory(host_dir);
    if (fd < 0) return -1;
    char* root = drive_table.root[drive];
    std::memcpy(root, host_dir, length + 1);
    while (length > 1 && root[length - 1] == '/') root[--length] = 0;
    drive_set_current(drive, fd, "", root);
    return 0;
}

int drive_attach_made(int drive, const char* host_dir) {
    char* path = made_path;
    made_from = 0;
    std::size_t length = std::strlen(host_dir);
    if (length > drive_root_max) return -1;
    static_assert(drive_root_max < sizeof made_path);
    std::memcpy(path, host_dir, length + 1);
    int fault = 0;
    for (char* p = path + 1;; ++p) {
        if (*p != '/' && *p) continue;
        char end = *p;
        *p = 0;
        if (mkdirat(AT_FDCWD, path, 0777) == 0) { // one that exists stays as it is
            if (!made_from) made_from = std::size_t(p - path);
        } else if (errno != EEXIST && !fault) {
            fault = errno;
        }
        *p = end;
        if (!end) break;
    }
    if (drive_attach(drive, path) == 0) return 0;
    if (fault) errno = fault;
    return -1;
}

void drive_remove_made() {
    for (std::size_t end = std::strlen(made_path); made_from && end >= made_from;) {
        made_path[end] = 0;
        if (unlinkat(AT_FDCWD, made_path, AT_REMOVEDIR) != 0) break;
        while (end > 0 && made_path[--end] != '/') {}
    }
    made_from = 0;
}

void drive_detach(int drive) {
    if (drive < 0 || drive >= drive_count) return;
    close_current(drive);
    drive_table.root[drive][0] = 0;
    drive_table.current[drive][0] = 0;
    drive_table.current_host[drive][0] = 0;
}

bool drive_present(int drive) {
    return drive >= 0 && drive < drive_count && drive_table.root[drive][0] != 0;
}

void drive_select(int drive) {
    if (drive_present(drive)) drive_table.current_drive = drive;
}

void drive_set_current(int drive, int fd, const char* dos, const char* host) {
    close_current(drive);
    drive_table.current_handle[drive] = fd + 1;
    std::strcpy(drive_table.current[drive], dos);
    std::strcpy(drive_table.current_host[drive], host);
}

int drive_current_fd(int drive) {
    return drive_present(drive) ? drive_table.current_handle[drive] - 1 : -1;
}
