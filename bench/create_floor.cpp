// The least a one-process extractor can spend making a folder of files: the files of SOURCE are
// read into memory first (not timed), then each is made in DEST with the fewest system calls
// there are for it: openat (create, exclusive), write, futimens (its date), close. No decoding,
// no checks, no screen: what is left is the kernel's own cost of making the files, which every
// installer and extractor that works in one process pays on top of its own work.
//
// Usage: create_floor SOURCE DEST   (DEST: an empty directory, which must exist)
// Prints: "N files in S s (C s CPU: U user, Y system)" for the timed part.
#include <dirent.h>
#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace {

struct SourceFile {
    std::string name;
    std::vector<char> bytes;
    timespec stamps[2];
};

double seconds_of(const timeval& t) {
    return double(t.tv_sec) + double(t.tv_usec) / 1e6;
}

double now_seconds() {
    timespec t{};
    clock_gettime(CLOCK_MONOTONIC, &t);
    return double(t.tv_sec) + double(t.tv_nsec) / 1e9;
}

bool read_source(const char* folder, std::vector<SourceFile>* files) {
    DIR* dir = opendir(folder);
    if (!dir) return false;
    while (dirent* entry = readdir(dir)) {
        std::string path = std::string(folder) + "/" + entry->d_name;
        struct stat info;
        if (stat(path.c_str(), &info) != 0 || !S_ISREG(info.st_mode)) continue;
        // Read untimed, so by the plain stream.
        std::ifstream in(path, std::ios::binary);
        std::vector<char> bytes{std::istreambuf_iterator<char>(in), {}};
        if (!in.good() && !in.eof()) return false;
        files->push_back({entry->d_name, std::move(bytes), {info.st_mtim, info.st_mtim}});
    }
    closedir(dir);
    // In name order, as the installers are built (a shell's * sorts).
    std::sort(files->begin(), files->end(),
              [](const SourceFile& a, const SourceFile& b) { return a.name < b.name; });
    return true;
}

bool make_file(int dest, const SourceFile& file) {
    int fd =
        openat(dest, file.name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0644);
    if (fd < 0) return false;
    std::size_t done = 0;
    while (done < file.bytes.size()) {
        ssize_t n = write(fd, file.bytes.data() + done, file.bytes.size() - done);
        if (n <= 0) break;
        done += std::size_t(n);
    }
    bool ok = done == file.bytes.size() && futimens(fd, file.stamps) == 0;
    return close(fd) == 0 && ok;
}

} // namespace

int main(int argc, char** argv) {
    if (argc != 3) {
        std::fprintf(stderr, "usage: create_floor SOURCE DEST\n");
        return 2;
    }
    std::vector<SourceFile> files;
    if (!read_source(argv[1], &files)) {
        std::fprintf(stderr, "create_floor: cannot read %s\n", argv[1]);
        return 1;
    }
    int dest = open(argv[2], O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dest < 0) {
        std::fprintf(stderr, "create_floor: cannot open %s\n", argv[2]);
        return 1;
    }
    rusage before{}, after{};
    getrusage(RUSAGE_SELF, &before);
    double start = now_seconds();
    for (const SourceFile& file : files) {
        if (!make_file(dest, file)) {
            std::fprintf(stderr, "create_floor: cannot make %s in %s\n", file.name.c_str(),
                         argv[2]);
            return 1;
        }
    }
    double wall = now_seconds() - start;
    getrusage(RUSAGE_SELF, &after);
    double user = seconds_of(after.ru_utime) - seconds_of(before.ru_utime);
    double system = seconds_of(after.ru_stime) - seconds_of(before.ru_stime);
    std::printf("%zu files in %.3f s (%.3f s CPU: %.3f user, %.3f system)\n", files.size(), wall,
                user + system, user, system);
    return 0;
}
