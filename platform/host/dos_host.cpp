// dos.h on POSIX, with the drive table's own calls in platform/dos_drive_calls.cpp
// (console_print lives with the terminal, which must hand the screen back first). The drive
// table is set up at the first call: C: is the directory the program was started in and the
// current drive; no other letter exists. Since every later change of directory goes through
// dos_change_dir, the first call always sees the starting directory.
#include <sys/auxv.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <csignal>
#include <cstdint>

#include <cstring>

#include "platform/dos.h"
#include "platform/drives.h"
#include "platform/host/file_writer.h"

namespace {

constexpr int drive_c = 2;
bool drives_ready = false;

} // namespace

void drive_table_ensure() {
    if (drives_ready) return;
    drives_ready = true;
    drive_table_clear();
    // A failure leaves C: absent.
    char root[drive_host_path_bytes];
    if (getcwd(root, sizeof root)) drive_attach(drive_c, root);
}

int dos_program_path(char* out, std::size_t capacity) {
    drive_table_ensure();
    if (capacity == 0) return -1;
    // readlink cuts long names without saying so: a name that fills out may have been cut, so
    // it must leave room for the terminating zero to count.
    ssize_t length = readlink("/proc/self/exe", out, capacity);
    if (length > 0 && out[0] == '/') {
        if (static_cast<std::size_t>(length) >= capacity) return -1;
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

// A file the writer took on is closed by it, after its records, and the close is waited for:
// its result is the file's last word on whether it is all there.
int dos_close(DosHandle h) {
    return dos_close_result(dos_close_later(h));
}

// The ticket is the slot + 1, which stays the file's until its result is taken.
int dos_close_later(DosHandle h) {
    int slot = writer_slot(h);
    if (slot == writer_at_once) {
        drive_close(h);
        return 0;
    }
    drive_forget(h);
    writer_close_later(slot);
    return slot + 1;
}

// Forgotten once closed: the number is the system's to give again only at the next create,
// which this thread makes.
int dos_close_result(int ticket) {
    if (ticket <= 0) return ticket;
    int fault = writer_wait(ticket - 1);
    writer_release(ticket - 1);
    return fault;
}

// A file is replaced only once every file created before is closed and known whole: the run may
// yet stop at one that failed, and must not have cost the user a file it would have kept.
bool drive_may_replace() {
    return !writer_files_open();
}

// The kernel's signal set with every signal but those of a fault in the program itself, which
// must still end it at once (a crash inside the create gives the terminal back by its handler).
constexpr std::uint64_t bit(int signal) {
    return std::uint64_t(1) << (signal - 1);
}
constexpr std::uint64_t all_but_faults =
    ~(bit(SIGSEGV) | bit(SIGBUS) | bit(SIGFPE) | bit(SIGILL) | bit(SIGTRAP) | bit(SIGABRT));

DosHandle dos_create(const char* path, std::uint16_t mode) {
    drive_table_ensure();
    // No signal between the create and the writer's note of it: a signal's handler removes
    // the noted files, and a new file it could not see would be left behind, empty. The bare
    // call: the C library's sigprocmask costs the static stub three times the bytes.
    std::uint64_t before = 0;
    syscall(SYS_rt_sigprocmask, SIG_BLOCK, &all_but_faults, &before, sizeof before);
    DosHandle h = drive_create(path, mode);
    if (h >= 0) writer_take(h);
    syscall(SYS_rt_sigprocmask, SIG_SETMASK, &before, nullptr, sizeof before);
    return h;
}

// A write the writer took is all taken, unless one of the file's has failed by now.
std::int32_t dos_write(DosHandle h, const void* buffer, std::uint32_t count) {
    int slot = writer_slot(h);
    if (slot == writer_at_once) return drive_write(h, buffer, count);
    writer_write(slot, buffer, count);
    return writer_fault(slot) != 0 ? -1 : std::int32_t(count);
}

// Given words that name no real time, the file is left alone.
int dos_set_file_time(DosHandle h, std::uint16_t time, std::uint16_t date) {
    struct timespec stamps[2];
    bool real = drive_file_stamps(time, date, stamps);
    if (real) writer_give(writer_slot(h), SYS_utimensat, 0, stamps, sizeof stamps);
    return real ? 0 : -1;
}

int dos_change_dir(const char* path) {
    drive_table_ensure();
    // The process follows, so that the current directory is left at the destination.
    return drive_change_dir(path, true);
}

std::int64_t dos_free_bytes(int drive) {
    drive_table_ensure();
    return drive_free_bytes(drive == 0 ? drive_table.current_drive : drive - 1);
}

std::int32_t dos_cluster_bytes(int drive) {
    drive_table_ensure();
    return drive_cluster_bytes(drive == 0 ? drive_table.current_drive : drive - 1);
}

// Sealed: no write follows, and once the records given so far are carried out the file is
// whole (writer_file_incomplete).
void dos_file_complete(DosHandle h) {
    writer_file[writer_slot(h)].sealed = true;
}
