#include "tools/safe_file.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>

// Creates the temporary file beside the output, under a name that nothing else may hold:
// O_EXCL with O_NOFOLLOW never opens a file or follows a link that someone has put there, so
// a link planted at the name cannot make the build write into another file. Taken names are
// passed over. Returns the descriptor, or -1 with errno set.
int create_temporary(const std::string& output, std::string& temp) {
    const std::filesystem::path out_path(output);
    const std::string base = (out_path.parent_path() / ("." + out_path.filename().string() +
                                                        ".sfxkit-" + std::to_string(getpid())))
                                 .string();
    for (int attempt = 0; attempt < 100; ++attempt) {
        temp = attempt == 0 ? base : base + "-" + std::to_string(attempt);
        const int fd =
            open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
        if (fd >= 0 || errno != EEXIST) return fd;
    }
    return -1;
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
