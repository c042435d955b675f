// dos.h for the tests: the shared drive model over a temporary root, with the free space,
// failures, program path and console a test sets (see test_double.h).
#include <errno.h>
#include <ftw.h>
#include <stdio.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstring>
#include <string>

#include "platform/dos.h"
#include "platform/double/double_parts.h"
#include "platform/double/test_double.h"
#include "platform/drives.h"

namespace {

// Answers the dos.h calls by handing them to the shared drive layer, with faults, limits and
// delays that a test sets in one state object. dos_create marks a handle as created and gives it
// its byte budget, dos_write and dos_set_file_time note the first fault on it, and dos_close
// returns that fault and clears the slot. The per-handle arrays are indexed by the handle itself,
// so one of 1024 or above still works but is not tracked. Files whose path stays in not_whole are
// the ones a break deletes.
constexpr int max_handles = 1024;

struct DosDouble {
    bool ready = false;
    std::string temp_root;
    // -1 means no setting, so that 0 can stand for a drive that is really full.
    std::int64_t free_bytes[drive_count];
    // Here 0 means no setting, because -1 is itself an answer a test may ask for.
    std::int32_t cluster_bytes[drive_count];
    // The until counters fall by one per call and act on the step from 1 to 0: 3 lets two calls
    // pass and stops the third. At 0 they are off.
    int creates_until_failure = 0;
    int create_error = EACCES;
    int creates_until_hook = 0;
    void (*create_hook)() = nullptr;
    // Budgets use -1 for no limit; 0 is a budget already spent.
    std::int64_t total_left = -1;
    std::int64_t file_limit = -1;
    std::int64_t file_left[max_handles];
    int writes_until_failure = 0;
    int closes_until_failure = 0;
    bool stamps_fail = false;
    bool closes_deferred = false;
    // Per handle: made by dos_create and open, and its first fault (a dos_close code, 0: none).
    bool created[max_handles];
    int fault[max_handles];
    std::string program_path;
    std::string console;
    std::string not_whole[max_handles]; // the DOS path a file was made by, until it is whole
};

DosDouble state;

// Returns 0 even when the removal fails, because any other value would make nftw stop and leave
// the rest of the tree behind.
int remove_one(const char* path, const struct stat*, int, struct FTW*) {
    ::remove(path);
    return 0;
}

// FTW_DEPTH visits a directory after its contents, since remove cannot delete one that still holds
// files. FTW_PHYS keeps the walk from following symbolic links out of the root. An empty name
// means there is no root to remove.
void remove_temp_root() {
    if (!state.temp_root.empty())
        nftw(state.temp_root.c_str(), remove_one, 16, FTW_DEPTH | FTW_PHYS);
    state.temp_root.clear();
}

void ensure_ready() {
    if (!state.ready) double_reset();
}

std::string drive_dir_name(int drive) {
    return state.temp_root + "/" + static_cast<char>('A' + drive);
}

} // namespace

void double_reset() {
    static bool cleanup_registered = false;
    // The handler is registered once per process, however many resets run; it reads the root's
    // name at exit and so removes the latest one.
    if (!cleanup_registered) {
        cleanup_registered = true;
        atexit(remove_temp_root);
    }
    remove_temp_root();
    const char* base = getenv("TMPDIR");
    // mkdtemp overwrites the six X characters in place, so it needs the string's own writable
    // buffer.
    std::string pattern = std::string(base && base[0] ? base : "/tmp") + "/sfxkit-double-XXXXXX";
    if (!mkdtemp(pattern.data())) {
        double_report("the test double could not make its temporary root");
        pattern.clear();
    }
    state.temp_root = pattern;
    // This must be set before the drives are attached below: double_set_drive_present calls
    // ensure_ready, which would otherwise start another reset without end.
    state.ready = true;

    drive_table_clear();
    for (int drive = 0; drive < 3; ++drive) double_set_drive_present(drive, true);
    drive_table.current_drive = 2;
    for (auto& bytes : state.free_bytes) bytes = -1;
    for (auto& bytes : state.cluster_bytes) bytes = 0;
    state.creates_until_failure = 0;
    state.creates_until_hook = 0;
    state.create_hook = nullptr;
    state.total_left = -1;
    state.file_limit = -1;
    for (auto& left : state.file_left) left = -1;
    state.writes_until_failure = 0;
    state.closes_until_failure = 0;
    state.stamps_fail = false;
    state.closes_deferred = false;
    for (auto& c : state.created) c = false;
    for (auto& f : state.fault) f = 0;
    state.program_path.clear();
    state.console.clear();
    for (auto& path : state.not_whole) path.clear();
    double_reset_display();
}

const char* double_drive_root(int drive) {
    ensure_ready();
    return drive_present(drive) ? drive_table.root[drive] : nullptr;
}

void double_set_drive_present(int drive, bool present) {
    if (drive < 0 || drive >= drive_count) return;
    if (!present) {
        drive_detach(drive);
        return;
    }
    ensure_ready();
    std::string dir = drive_dir_name(drive);
    // When the directory is already there, mkdir fails without effect and the same one is attached
    // again.
    mkdir(dir.c_str(), 0777);
    drive_attach(drive, dir.c_str());
}

std::string double_current_dir(int drive) {
    ensure_ready();
    if (drive < 0 || drive >= drive_count) return "";
    return std::string("\\") + drive_table.current[drive];
}

void double_set_free_bytes(int drive, std::int64_t bytes) {
    ensure_ready();
    // A negative value is folded to -1, while 0 is kept as a full drive.
    if (drive >= 0 && drive < drive_count) state.free_bytes[drive] = bytes < 0 ? -1 : bytes;
}

void double_set_cluster_bytes(int drive, std::int32_t bytes) {
    ensure_ready();
    if (drive >= 0 && drive < drive_count) state.cluster_bytes[drive] = bytes < 0 ? -1 : bytes;
}

void double_fail_create(int nth, int error_number) {
    ensure_ready();
    state.creates_until_failure = nth > 0 ? nth : 0;
    state.create_error = error_number;
}

void double_before_create(int nth, void (*hook)()) {
    state.creates_until_hook = hook && nth > 0 ? nth : 0;
    state.create_hook = hook;
}

void double_limit_total_writes(std::int64_t bytes) {
    ensure_ready();
    state.total_left = bytes < 0 ? -1 : bytes;
}

void double_limit_file_writes(std::int64_t bytes) {
    ensure_ready();
    state.file_limit = bytes < 0 ? -1 : bytes;
}

void double_fail_write(int nth) {
    ensure_ready();
    state.writes_until_failure = nth > 0 ? nth : 0;
}

void double_fail_close(int nth) {
    ensure_ready();
    state.closes_until_failure = nth > 0 ? nth : 0;
}

void double_defer_closes(bool defer) {
    ensure_ready();
    state.closes_deferred = defer;
}

void double_fail_stamps(bool fail) {
    ensure_ready();
    state.stamps_fail = fail;
}

void double_set_program_path(const char* host_path) {
    ensure_ready();
    state.program_path = host_path ? host_path : "";
}

const std::string& double_console() {
    return state.console;
}

void double_clear_console() {
    state.console.clear();
}

// ---- dos.h (with platform/dos_drive_calls.cpp) ----

void drive_table_ensure() {
    ensure_ready();
}

int dos_program_path(char* out, std::size_t capacity) {
    ensure_ready();
    std::string path = state.program_path;
    if (path.empty()) {
        char self[drive_host_path_bytes];
        ssize_t length = readlink("/proc/self/exe", self, sizeof self);
        // readlink adds no terminator and does not say when it cut the path, so a result that
        // fills the whole buffer is refused as possibly cut.
        if (length <= 0 || static_cast<std::size_t>(length) >= sizeof self) return -1;
        path.assign(self, static_cast<std::size_t>(length));
    }
    // The terminator needs room too: a path of 8 characters takes a capacity of 9.
    if (path.size() + 1 > capacity) return -1;
    std::memcpy(out, path.c_str(), path.size() + 1);
    return 0;
}

namespace {

// The range is checked before the array is read, so -1 or a handle past the arrays simply counts
// as not created.
bool created(DosHandle h) {
    return h >= 0 && h < max_handles && state.created[h];
}

// The first fault of a created file is the one its close tells.
void note_fault(DosHandle h, int fault) {
    if (created(h) && state.fault[h] == 0) state.fault[h] = fault;
}

} // namespace

int dos_close(DosHandle h) {
    int fault = 0;
    if (created(h)) {
        // Only closes of created files move this countdown. The failure goes through note_fault,
        // so a write fault noted earlier is still the one returned.
        if (state.closes_until_failure > 0 && --state.closes_until_failure == 0)
            note_fault(h, dos_close_failed);
        fault = state.fault[h];
        state.created[h] = false;
        state.fault[h] = 0;
    }
    // The system reuses handle numbers, so a budget or path left here would fall to the next file
    // opened under the same number.
    if (h >= 0 && h < max_handles) {
        state.file_left[h] = -1;
        state.not_whole[h].clear();
    }
    drive_close(h);
    return fault;
}

// A deferred close is made when its result is waited for: until then the file counts as open.
int dos_close_later(DosHandle h) {
    // A ticket is the handle plus one, so handle 0 becomes 1 and stays apart from a finished
    // close. dos_close_result takes zero and below as results, which needs the fault codes of
    // dos_close not to be positive.
    return state.closes_deferred && created(h) ? h + 1 : dos_close(h);
}

int dos_close_result(int ticket) {
    return ticket <= 0 ? ticket : dos_close(ticket - 1);
}

// As the host: nothing is replaced while a file created before is open.
bool drive_may_replace() {
    for (bool open : state.created)
        if (open) return false;
    return true;
}

int dos_set_file_time(DosHandle h, std::uint16_t time, std::uint16_t date) {
    if (created(h) && state.stamps_fail) {
        struct timespec stamps[2];
        // Words that name no real date are still refused at once; only a stamp that could have
        // been made is put off to the close.
        if (!drive_file_stamps(time, date, stamps)) return -1;
        note_fault(h, dos_close_stamp_failed);
        return 0; // as the host, which stamps beside the caller, tells it at the close
    }
    return drive_set_file_time(h, time, date);
}

DosHandle dos_create(const char* path, std::uint16_t mode) {
    ensure_ready();
    // The hook runs before the failure countdown, so a hook that calls double_fail_create(1) makes
    // this very create fail.
    if (state.creates_until_hook > 0 && --state.creates_until_hook == 0 && state.create_hook)
        state.create_hook();
    // An injected failure returns before drive_create, so the drive is left untouched.
    if (state.creates_until_failure > 0 && --state.creates_until_failure == 0) {
        errno = state.create_error;
        return -1;
    }
    DosHandle h = drive_create(path, mode);
    if (h >= 0 && h < max_handles) {
        // The limit is copied at creation; changing it later does not affect files already open.
        state.file_left[h] = state.file_limit;
        state.not_whole[h] = path;
        state.created[h] = true;
        state.fault[h] = 0;
    }
    return h;
}

std::int32_t dos_write(DosHandle h, const void* buffer, std::uint32_t count) {
    // The smallest of the count and the two budgets is what may be written. With 100 bytes left in
    // total, 30 for the file and a count of 50, 30 are written, the disk-full fault is noted, and
    // 70 and 0 remain; the next write returns -1.
    std::int64_t allowed = count;
    if (state.total_left >= 0 && state.total_left < allowed) allowed = state.total_left;
    bool per_file = h >= 0 && h < max_handles && state.file_left[h] >= 0;
    if (per_file && state.file_left[h] < allowed) allowed = state.file_left[h];
    // The write that meets the end of a budget is short; the ones after it fail, as on a
    // full disk.
    if (state.writes_until_failure > 0 && --state.writes_until_failure == 0) {
        note_fault(h, dos_close_write_failed);
        return -1;
    }
    // A write of zero bytes is not a fault even when the budget is spent, so it goes on to
    // drive_write.
    if (count > 0 && allowed == 0) {
        note_fault(h, dos_close_disk_full);
        return -1;
    }
    std::int32_t written = drive_write(h, buffer, static_cast<std::uint32_t>(allowed));
    if (written >= 0 && std::uint32_t(written) < count) note_fault(h, dos_close_disk_full);
    if (written > 0) {
        // Budgets are charged with what drive_write really moved, not with what was allowed.
        if (state.total_left >= 0) state.total_left -= written;
        if (per_file) state.file_left[h] -= written;
    }
    return written;
}

int dos_change_dir(const char* path) {
    ensure_ready();
    // The tests share one process: the double keeps its current directories in the table only.
    return drive_change_dir(path, false);
}

std::int64_t dos_free_bytes(int drive) {
    ensure_ready();
    // Callers pass 0 for the current drive and 1 for A:, while the table counts from 0: 3 becomes
    // index 2, which is C:.
    int index = drive == 0 ? drive_table.current_drive : drive - 1;
    if (!drive_present(index)) return -1;
    std::int64_t set = state.free_bytes[index];
    return set >= 0 ? set : double_default_free_bytes;
}

std::int32_t dos_cluster_bytes(int drive) {
    ensure_ready();
    int index = drive == 0 ? drive_table.current_drive : drive - 1;
    if (!drive_present(index)) return -1;
    std::int32_t set = state.cluster_bytes[index];
    return set == 0 ? double_default_cluster_bytes : set;
}

void console_print(const char* text) {
    state.console += text;
}

// Only the break's list forgets the file here; the handle stays created, with its faults and
// budget, until dos_close.
void dos_file_complete(DosHandle h) {
    if (h >= 0 && h < max_handles) state.not_whole[h].clear();
}

// The path as the user would name it: a long one (dos.h) below the current directory, with
// backslashes, as the host names the file by where it lies.
std::string path_told(const std::string& path) {
    if (path.empty() || path[0] != dos_long_path_mark) return path;
    std::string told = std::string(1, char('A' + drive_table.current_drive)) + ":\\" +
                       drive_table.current[drive_table.current_drive];
    for (std::size_t i = 1; i < path.size(); ++i) told += path[i] == '/' ? '\\' : path[i];
    return told;
}

void double_remove_files_not_whole() {
    for (std::string& path : state.not_whole) {
        // A file that cannot be deleted gets no message and stays on the list.
        if (path.empty() || dos_delete(path.c_str()) != 0) continue;
        std::string line = "Removed the incomplete file " + path_told(path) + "\n";
        // write goes straight to the descriptor, so the line is out before a caller ends the
        // process with _exit, which flushes no stdio buffers.
        ssize_t ignored = write(STDERR_FILENO, line.data(), line.size());
        (void)ignored;
        path.clear();
    }
}
