// dos.h on POSIX (console_print lives with the terminal, which must hand the screen back
// first). The drive table is set up at the first call: C: is the directory the program was
// started in and the current drive; no other letter exists. Since every later change of
// directory goes through dos_change_dir, the first call always sees the starting directory.
#include <sys/auxv.h>
#include <unistd.h>

#include <cstring>

#include "platform/dos.h"
#include "platform/drives.h"

namespace {

constexpr int drive_c = 2;
bool drives_ready = false;

void ensure_drives() {
    if (drives_ready) return;
    drives_ready = true;
    drive_table_clear();
    char start[drive_host_path_bytes];
    if (getcwd(start, sizeof start)) drive_attach(drive_c, start);
}

} // namespace

int dos_program_path(char* out, std::size_t capacity) {
    ensure_drives();
    if (capacity == 0) return -1;
    // readlink cuts long names without saying so: read into room for any path, then copy.
    char self[drive_host_path_bytes];
    ssize_t length = readlink("/proc/self/exe", self, sizeof self);
    if (length > 0 && static_cast<std::size_t>(length) < sizeof self && self[0] == '/') {
        if (static_cast<std::size_t>(length) + 1 > capacity) return -1;
        std::memcpy(out, self, static_cast<std::size_t>(length));
        out[length] = 0;
        return 0;
    }
    // Without /proc, the name the program was started by, made absolute against the
    // starting directory (C:'s root, which nothing has moved yet).
    const char* name = reinterpret_cast<const char*>(getauxval(AT_EXECFN));
    if (!name || !name[0]) return -1;
    std::size_t name_length = std::strlen(name);
    if (name[0] == '/') {
        if (name_length + 1 > capacity) return -1;
        std::memcpy(out, name, name_length + 1);
        return 0;
    }
    const char* start = drive_table.root[drive_c];
    std::size_t start_length = std::strlen(start);
    if (start_length == 0 || start_length + 1 + name_length + 1 > capacity) return -1;
    std::memcpy(out, start, start_length);
    out[start_length] = '/';
    std::memcpy(out + start_length + 1, name, name_length + 1);
    return 0;
}

DosHandle dos_open_read(const char* path) {
    ensure_drives();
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

void dos_close(DosHandle h) {
    drive_close(h);
}

DosHandle dos_create(const char* path) {
    ensure_drives();
    return drive_create(path);
}

std::int32_t dos_write(DosHandle h, const void* buffer, std::uint32_t count) {
    return drive_write(h, buffer, count);
}

int dos_get_attributes(const char* path) {
    ensure_drives();
    return drive_get_attributes(path);
}

int dos_make_dir(const char* path) {
    ensure_drives();
    return drive_make_dir(path);
}

int dos_change_dir(const char* path) {
    ensure_drives();
    // The process follows, so that the current directory is left at the destination.
    return drive_change_dir(path, true);
}

void dos_select_drive(int drive) {
    ensure_drives();
    drive_select(drive);
}

int dos_current_drive() {
    ensure_drives();
    return drive_table.current_drive;
}

std::int64_t dos_free_bytes(int drive) {
    ensure_drives();
    return drive_free_bytes(drive == 0 ? drive_table.current_drive : drive - 1);
}

int dos_set_file_time(DosHandle h, std::uint16_t time, std::uint16_t date) {
    return drive_set_file_time(h, time, date);
}
