// Transfers on open files and the read-ahead of the program's own file.
#include "platform/drive_io.h"

#include <errno.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <climits>
#include <cstring>

namespace {

// Moves bytes on raw descriptors, resuming after interrupted and partial calls. One descriptor at
// a time can have a 64 KiB block read ahead; drive_read and drive_seek serve it from there, and
// other descriptors go straight to the system. For that one the system's offset lies at the end of
// the block, so the caller's position is start plus at. drive_io_forget has to run before its
// number is reused, or another file would be read through the old block.
constexpr std::uint32_t ahead_bytes = std::uint32_t{1} << 16;
struct ReadAhead {
    int handle; // fd + 1, 0 when none
    std::int64_t start;
    std::uint32_t length;
    std::uint32_t at;
};
ReadAhead ahead;
unsigned char ahead_block[ahead_bytes]; // zero-initialised: it costs no file space

std::int32_t transfer(long call, int fd, const unsigned char* bytes, std::uint32_t count) {
    // Keeps the number of bytes done within the signed result.
    if (count > INT32_MAX) count = INT32_MAX;
    std::uint32_t done = 0;
    while (done < count) {
        long moved = syscall(call, fd, bytes + done, count - done);
        if (moved < 0 && errno == EINTR) continue;
        // Zero from a read is the end of the file; zero from a write falls through as a failure,
        // or the loop would never end.
        if (moved == 0 && call == SYS_read) break;
        // Bytes already moved are reported in place of the error.
        if (moved <= 0) return done ? static_cast<std::int32_t>(done) : -1;
        done += static_cast<std::uint32_t>(moved);
    }
    return static_cast<std::int32_t>(done);
}

std::int32_t read_all(int fd, unsigned char* bytes, std::uint32_t count) {
    return transfer(SYS_read, fd, bytes, count);
}

std::int32_t read_ahead(unsigned char* bytes, std::uint32_t count) {
    std::uint32_t done = 0;
    while (done < count) {
        if (ahead.at == ahead.length) {
            // The start moves on before the refill, so the position stays right even if that read
            // fails or finds the end.
            ahead.start += ahead.length;
            ahead.at = ahead.length = 0;
            std::int32_t got = read_all(ahead.handle - 1, ahead_block, ahead_bytes);
            if (got <= 0) return done ? static_cast<std::int32_t>(done) : got;
            ahead.length = static_cast<std::uint32_t>(got);
        }
        std::uint32_t piece = ahead.length - ahead.at;
        if (piece > count - done) piece = count - done;
        std::memcpy(bytes + done, ahead_block + ahead.at, piece);
        ahead.at += piece;
        done += piece;
    }
    return static_cast<std::int32_t>(done);
}

} // namespace

void drive_read_ahead(int fd) {
    // The first descriptor keeps the block until it is forgotten. Its offset must be 0, as start
    // is assumed to be.
    if (ahead.handle == 0) ahead = {fd + 1, 0, 0, 0};
}

void drive_io_forget(int fd) {
    if (fd + 1 == ahead.handle) ahead.handle = 0;
}

std::int32_t drive_read(int fd, void* buffer, std::uint32_t count) {
    if (count > INT32_MAX) count = INT32_MAX;
    auto* bytes = static_cast<unsigned char*>(buffer);
    return fd + 1 == ahead.handle ? read_ahead(bytes, count) : read_all(fd, bytes, count);
}

std::int32_t drive_write(int fd, const void* buffer, std::uint32_t count) {
    return transfer(SYS_write, fd, static_cast<const unsigned char*>(buffer), count);
}

std::int64_t drive_seek(int fd, std::int64_t offset, int from_current) {
    if (fd + 1 != ahead.handle) {
        return lseek(fd, static_cast<off_t>(offset), from_current ? SEEK_CUR : SEEK_SET); // or -1
    }
    // Within the block read ahead the handle only moves; elsewhere the file moves with it.
    std::int64_t target = from_current ? ahead.start + ahead.at + offset : offset;
    // The block's end counts as inside, since the next read refills from there. With start and
    // length both 65536, target 70000 sets at to 4464.
    if (target >= ahead.start && target - ahead.start <= ahead.length) {
        ahead.at = static_cast<std::uint32_t>(target - ahead.start);
        return target;
    }
    off_t position = lseek(fd, static_cast<off_t>(target), SEEK_SET); // or -1
    // A failed seek leaves block and position as they were.
    if (position >= 0) {
        ahead.start = position;
        ahead.at = ahead.length = 0;
    }
    return position;
}

std::int64_t drive_file_length(int fd) {
    struct stat info;
    if (fstat(fd, &info) != 0) return -1;
    return static_cast<std::int64_t>(info.st_size);
}
