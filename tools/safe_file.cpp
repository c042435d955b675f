#include "tools/safe_file.h"

#include <fcntl.h>
#include <pthread.h>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

#include <climits>
#include <csignal>

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <mutex>

namespace {

// The live temporaries, for the signal handler: a fixed table that it reads without locks.
// A slot is taken, then its name filled, then it is made live; the name is left alone until
// the slot is free again, so the handler sees either no file or a whole name. A name holds
// the longest path the system takes.
constexpr int live_slots = 16;
enum SlotState { slot_free, slot_taken, slot_live };
struct LiveTemporary {
    std::atomic<int> state{slot_free};
    int dir = AT_FDCWD;
    char name[PATH_MAX] = {};
};
LiveTemporary live_temporaries[live_slots];
constexpr int removal_signals[] = {SIGINT, SIGTERM, SIGHUP};

extern "C" void remove_live_temporaries(int signal) {
    const int saved = errno;
    for (LiveTemporary& t : live_temporaries)
        if (t.state.load(std::memory_order_acquire) == slot_live) unlinkat(t.dir, t.name, 0);
    // SA_RESETHAND has put the default action back: the signal raised again is taken when this
    // handler returns and ends the process as it would have without the handler.
    raise(signal);
    errno = saved;
}

// Installs the handler once, for the signals that the command's caller has not chosen to
// ignore (nohup's SIGHUP, a background job's SIGINT stay ignored).
void handle_removal_signals() {
    static std::once_flag installed;
    std::call_once(installed, [] {
        for (int sig : removal_signals) {
            struct sigaction old {};
            if (sigaction(sig, nullptr, &old) != 0 || old.sa_handler == SIG_IGN) continue;
            struct sigaction action {};
            action.sa_handler = remove_live_temporaries;
            sigemptyset(&action.sa_mask);
            for (int other : removal_signals) sigaddset(&action.sa_mask, other);
            action.sa_flags = SA_RESETHAND;
            sigaction(sig, &action, nullptr);
        }
    });
}

// Signals held back while a temporary is made and entered in the table, so that none comes
// between the two on this thread and leaves the file untracked.
struct HeldSignals {
    sigset_t saved;
    HeldSignals() {
        sigset_t held;
        sigemptyset(&held);
        for (int sig : removal_signals) sigaddset(&held, sig);
        pthread_sigmask(SIG_BLOCK, &held, &saved);
    }
    ~HeldSignals() { pthread_sigmask(SIG_SETMASK, &saved, nullptr); }
    HeldSignals(const HeldSignals&) = delete;
    HeldSignals& operator=(const HeldSignals&) = delete;
};

// Enters a temporary that exists now; a table without room leaves it untracked (more than
// live_slots at once is more than any command makes).
void track_temporary(int dir, const std::string& name) {
    handle_removal_signals();
    if (name.size() >= PATH_MAX) return;
    for (LiveTemporary& t : live_temporaries) {
        int free = slot_free;
        if (!t.state.compare_exchange_strong(free, slot_taken)) continue;
        t.dir = dir;
        std::memcpy(t.name, name.c_str(), name.size() + 1);
        t.state.store(slot_live, std::memory_order_release);
        return;
    }
}

// Takes a temporary out of the table once it is renamed or removed.
void forget_temporary(int dir, const std::string& name) {
    for (LiveTemporary& t : live_temporaries) {
        if (t.state.load(std::memory_order_acquire) != slot_live || t.dir != dir || name != t.name)
            continue;
        t.state.store(slot_free, std::memory_order_release);
        return;
    }
}

// Creates the temporary file beside the output, under a name that nothing else may hold:
// O_EXCL with O_NOFOLLOW never opens a file or follows a link that someone has put there, so
// a link planted at the name cannot make the write go into another file. Taken names are
// passed over. Returns the descriptor, or -1 with errno set.
int create_temporary_beside(const std::string& output, mode_t mode, std::string& temp) {
    const std::filesystem::path out_path(output);
    const std::string base = (out_path.parent_path() / ("." + out_path.filename().string() +
                                                        ".sfxkit-" + std::to_string(getpid())))
                                 .string();
    HeldSignals held;
    for (int attempt = 0; attempt < 100; ++attempt) {
        temp = attempt == 0 ? base : base + "-" + std::to_string(attempt);
        const int fd =
            open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, mode);
        if (fd >= 0) track_temporary(AT_FDCWD, temp);
        if (fd >= 0 || errno != EEXIST) return fd;
    }
    return -1;
}

// The descriptor that /dev/stdout, /dev/stderr, /dev/fd/N or /proc/self/fd/N names, or -1.
int own_descriptor_named(const std::string& path) {
    if (path == "/dev/stdout") return STDOUT_FILENO;
    if (path == "/dev/stderr") return STDERR_FILENO;
    for (const char* prefix : {"/dev/fd/", "/proc/self/fd/"}) {
        const std::size_t n = std::strlen(prefix);
        if (path.compare(0, n, prefix) != 0 || path.size() == n || path.size() > n + 6) continue;
        if (path.find_first_not_of("0123456789", n) != std::string::npos) return -1;
        return std::stoi(path.substr(n));
    }
    return -1;
}

const char* kind_of(mode_t mode) {
    return S_ISDIR(mode)    ? "a folder"
           : S_ISFIFO(mode) ? "a FIFO"
           : S_ISSOCK(mode) ? "a socket"
                            : "a device";
}

// Opens the device or FIFO that stands at path itself, in place. O_NONBLOCK makes the open of
// a FIFO without a reader fail at once (ENXIO) where it would wait for one without end; the
// writes after it block again as they should. O_NOFOLLOW: a link put there since it was looked
// at is not followed. Returns the descriptor, or -1 with *error set.
int open_in_place(const std::string& path, mode_t kind, std::string* error) {
    const int fd = open(path.c_str(), O_WRONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    struct stat st;
    if (fd < 0) {
        if (errno == ENXIO && S_ISFIFO(kind))
            *error = path + ": cannot be created: it is a FIFO that nobody reads (start its "
                            "reader first)";
        else if (S_ISSOCK(kind))
            *error = path + ": cannot be created: it is a socket, which is no file to write";
        else
            *error = path + ": cannot be created: " + std::strerror(errno);
        return -1;
    }
    const int flags = fcntl(fd, F_GETFL);
    if (fstat(fd, &st) != 0 || S_ISREG(st.st_mode) || S_ISDIR(st.st_mode) || flags < 0 ||
        fcntl(fd, F_SETFL, flags & ~O_NONBLOCK) != 0) {
        *error = path + ": cannot be created: it changed while it was opened";
        ::close(fd);
        return -1;
    }
    return fd;
}

// A duplicate of the process's own descriptor fd, for writing in place.
int open_own_descriptor(const std::string& path, int fd, std::string* error) {
    const int flags = fcntl(fd, F_GETFL);
    if (flags < 0 || (flags & O_ACCMODE) == O_RDONLY) {
        *error = path + ": cannot be created: the descriptor is not open for writing";
        return -1;
    }
    const int copy = fcntl(fd, F_DUPFD_CLOEXEC, 0);
    if (copy < 0) *error = path + ": cannot be created: " + std::strerror(errno);
    return copy;
}

} // namespace

bool begin_replacing(const std::string& path, mode_t mode, ReplacingFile* file,
                     std::string* error) {
    *file = ReplacingFile{path, "", -1};
    if (const int own = own_descriptor_named(path); own >= 0) {
        file->fd = open_own_descriptor(path, own, error);
        return file->fd >= 0;
    }
    // What stands at the name itself; a link is looked through only to choose what to do.
    struct stat at;
    const bool exists = lstat(path.c_str(), &at) == 0;
    if (!exists && errno != ENOENT) {
        *error = path + ": cannot be created: " + std::strerror(errno);
        return false;
    }
    struct stat to;
    if (exists && S_ISLNK(at.st_mode) && stat(path.c_str(), &to) == 0 && !S_ISREG(to.st_mode)) {
        *error = path + ": cannot be created: it is a link to " + kind_of(to.st_mode) + " (name " +
                 (S_ISDIR(to.st_mode) ? "a file in it" : "it itself") + ", or remove the link)";
        return false;
    }
    if (exists && S_ISDIR(at.st_mode)) {
        *error = path + ": cannot be created: it is a folder";
        return false;
    }
    if (exists && !S_ISREG(at.st_mode) && !S_ISLNK(at.st_mode)) {
        file->fd = open_in_place(path, at.st_mode, error);
        return file->fd >= 0;
    }
    file->fd = create_temporary_beside(path, mode, file->temporary);
    if (file->fd < 0) {
        *error = path + ": cannot be created: " + std::strerror(errno);
        file->temporary.clear();
        return false;
    }
    return true;
}

bool finish_replacing(ReplacingFile* file, int failure, std::string* error) {
    if (file->fd >= 0 && ::close(file->fd) != 0 && failure == 0) failure = errno;
    file->fd = -1;
    if (!file->temporary.empty()) {
        if (failure == 0 && std::rename(file->temporary.c_str(), file->path.c_str()) != 0)
            failure = errno;
        if (failure != 0) std::remove(file->temporary.c_str());
        forget_temporary(AT_FDCWD, file->temporary);
        file->temporary.clear();
    }
    if (failure == 0) return true;
    *error = file->path + ": cannot be written: " + std::strerror(failure);
    return false;
}

bool write_all(int fd, const std::uint8_t* bytes, std::size_t n) {
    while (n > 0) {
        const ssize_t done = ::write(fd, bytes, n);
        if (done < 0 && errno == EINTR) continue;
        if (done <= 0) {
            if (done == 0) errno = EIO;
            return false;
        }
        bytes += done;
        n -= std::size_t(done);
    }
    return true;
}

bool file_chunk(void* context, const std::uint8_t* bytes, std::uint32_t n) {
    auto* sink = static_cast<FileSink*>(context);
    while (n > 0) {
        ssize_t wrote = ::write(sink->fd, bytes, n);
        if (wrote < 0 && errno == EINTR) continue;
        if (wrote <= 0) {
            sink->error = wrote < 0 ? errno : ENOSPC;
            return false;
        }
        bytes += wrote;
        n -= std::uint32_t(wrote);
    }
    return true;
}

Occupant occupant_of(int dir, const char* name) {
    struct stat st;
    if (fstatat(dir, name, &st, AT_SYMLINK_NOFOLLOW) != 0)
        return errno == ENOENT ? Occupant::none : Occupant::unknown;
    if (S_ISLNK(st.st_mode)) return Occupant::symlink;
    if (S_ISREG(st.st_mode)) return Occupant::file;
    return Occupant::other;
}

int create_temporary_in(int dir, std::string* name, mode_t mode) {
    HeldSignals held;
    for (int attempt = 0; attempt < 100; ++attempt) {
        *name = ".sfxkit-" + std::to_string(::getpid()) + "-" + std::to_string(attempt) + ".tmp";
        int fd =
            openat(dir, name->c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, mode);
        if (fd >= 0) track_temporary(dir, *name);
        if (fd >= 0 || errno != EEXIST) return fd;
    }
    return -1;
}

void discard_temporary(int dir, const std::string& temporary) {
    unlinkat(dir, temporary.c_str(), 0);
    forget_temporary(dir, temporary);
}

namespace {

int move_temporary(int dir, const std::string& temporary, const char* name, bool replace) {
    if (replace) return renameat(dir, temporary.c_str(), dir, name);
    if (linkat(dir, temporary.c_str(), dir, name, 0) == 0) {
        unlinkat(dir, temporary.c_str(), 0);
        return 0;
    }
    if (errno != EPERM && errno != EOPNOTSUPP && errno != EMLINK && errno != ENOSYS) return -1;
    // File systems without hard links (FAT, some network shares): a rename that refuses to
    // replace, or where even that is missing, a rename once nothing stands at the name.
    if (renameat2(dir, temporary.c_str(), dir, name, RENAME_NOREPLACE) == 0) return 0;
    if (errno != EINVAL && errno != ENOSYS) return -1;
    if (occupant_of(dir, name) != Occupant::none) {
        errno = EEXIST;
        return -1;
    }
    return renameat(dir, temporary.c_str(), dir, name);
}

} // namespace

int place_file(int dir, const std::string& temporary, const char* name, bool replace) {
    const int placed = move_temporary(dir, temporary, name, replace);
    if (placed == 0) forget_temporary(dir, temporary);
    return placed;
}

namespace {

// Copies source from offset to its end into the sink; errno of a failed read, or 0.
int copy_rest(const std::string& source, std::size_t offset, FileSink* sink) {
    int in = open(source.c_str(), O_RDONLY | O_CLOEXEC);
    if (in < 0) return errno;
    std::vector<std::uint8_t> buffer(1 << 20);
    int failure = 0;
    for (off_t at = off_t(offset); sink->error == 0;) {
        ssize_t got = pread(in, buffer.data(), buffer.size(), at);
        if (got < 0 && errno == EINTR) continue;
        if (got < 0) failure = errno;
        if (got <= 0) break;
        file_chunk(sink, buffer.data(), std::uint32_t(got));
        at += got;
    }
    ::close(in);
    return failure;
}

bool write_replacing(const std::string& path, const std::vector<std::uint8_t>& bytes,
                     const std::string* rest_of, mode_t mode, std::string* error) {
    ReplacingFile file;
    if (!begin_replacing(path, mode, &file, error)) return false;
    FileSink sink{file.fd, 0};
    file_chunk(&sink, bytes.data(), std::uint32_t(bytes.size()));
    if (rest_of && sink.error == 0) {
        int failure = copy_rest(*rest_of, bytes.size(), &sink);
        if (failure != 0 && sink.error == 0) sink.error = failure;
    }
    return finish_replacing(&file, sink.error, error);
}

} // namespace

bool write_bytes_replacing(const std::string& path, const std::vector<std::uint8_t>& bytes,
                           mode_t mode, std::string* error) {
    return write_replacing(path, bytes, nullptr, mode, error);
}

bool write_head_and_rest_replacing(const std::string& path, const std::vector<std::uint8_t>& head,
                                   const std::string& source, mode_t mode, std::string* error) {
    return write_replacing(path, head, &source, mode, error);
}
