#include "tools/safe_file.h"

#include <fcntl.h>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>

namespace {

// Creates the temporary file beside the output, under a name that nothing else may hold:
// O_EXCL with O_NOFOLLOW never opens a file or follows a link that someone has put there, so
// a link planted at the name cannot make the write go into another file. Taken names are
// passed over. Returns the descriptor, or -1 with errno set.
int create_temporary_beside(const std::string& output, mode_t mode, std::string& temp) {
    const std::filesystem::path out_path(output);
    const std::string base = (out_path.parent_path() / ("." + out_path.filename().string() +
                                                        ".sfxkit-" + std::to_string(getpid())))
                                 .string();
    for (int attempt = 0; attempt < 100; ++attempt) {
        temp = attempt == 0 ? base : base + "-" + std::to_string(attempt);
        const int fd =
            open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, mode);
        if (fd >= 0 || errno != EEXIST) return fd;
    }
    return -1;
}

} // namespace

bool begin_replacing(const std::string& path, mode_t mode, ReplacingFile* file,
                     std::string* error) {
    *file = ReplacingFile{path, "", -1};
    // What the path leads to, links followed: a link to a file is replaced as the file would be.
    struct stat st;
    const bool exists = stat(path.c_str(), &st) == 0;
    if (exists && S_ISDIR(st.st_mode)) {
        *error = path + ": cannot be created: it is a folder";
        return false;
    }
    if (exists && !S_ISREG(st.st_mode))
        file->fd = open(path.c_str(), O_WRONLY | O_CLOEXEC);
    else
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
    for (int attempt = 0; attempt < 100; ++attempt) {
        *name = ".sfxkit-" + std::to_string(::getpid()) + "-" + std::to_string(attempt) + ".tmp";
        int fd =
            openat(dir, name->c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, mode);
        if (fd >= 0 || errno != EEXIST) return fd;
    }
    return -1;
}

int place_file(int dir, const std::string& temporary, const char* name, bool replace) {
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
