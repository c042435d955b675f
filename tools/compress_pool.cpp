#include "tools/compress_pool.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <memory>
#include <thread>

#include "encode/lh5_encoder.h"
#include "payload/crc16.h"
#include "tools/host_file.h"
#include "tools/report_format.h"

namespace {

// Files at least this large are mapped and coded piece by piece as separate tasks.
constexpr std::uint64_t large_file_bytes = std::uint64_t(4) << 20;

using Bytes = std::vector<std::uint8_t>;

void compress_one(InputFile& f, int level, CompressProgress& progress) {
    Bytes data;
    if (f.path.empty()) {
        data = std::move(f.stored);
    } else if (!read_whole_file(f.path, data, f.error)) {
        data.clear();
    } else if (data.size() != f.size) {
        f.error = f.path + ": changed size while being read";
    }
    if (f.error.empty()) {
        f.crc = crc16_update(0, data.data(), data.size());
        f.stream = lh5_encode(data.data(), data.size(), level);
    }
    progress.bytes_done += f.size;
    ++progress.files_done;
}

// A large file, mapped rather than read (or an archive member already in memory), whose pieces
// are coded as separate tasks.
struct LargeJob {
    const std::uint8_t* data = nullptr;
    std::vector<Lh5Piece> pieces;
    std::vector<BitOutput> coded;
    std::atomic<std::size_t> left{0};

    ~LargeJob() {
        if (data != nullptr && coded_size != 0) munmap(const_cast<std::uint8_t*>(data), coded_size);
    }
    std::size_t coded_size = 0; // the mapped length; 0 when nothing is mapped
};

bool map_file(InputFile& f, LargeJob& job) {
    const int fd = open(f.path.c_str(), O_RDONLY);
    if (fd < 0) {
        f.error = f.path + ": cannot be opened: " + std::strerror(errno);
        return false;
    }
    struct stat st;
    void* base = MAP_FAILED;
    if (fstat(fd, &st) == 0 && std::uint64_t(st.st_size) == f.size)
        base = mmap(nullptr, f.size, PROT_READ, MAP_PRIVATE, fd, 0);
    else
        errno = EAGAIN;
    const int saved = errno;
    close(fd);
    if (base == MAP_FAILED) {
        f.error =
            f.path + (saved == EAGAIN ? std::string(": changed size while being read")
                                      : ": cannot be read: " + std::string(std::strerror(saved)));
        return false;
    }
    job.data = static_cast<const std::uint8_t*>(base);
    job.coded_size = f.size;
    return true;
}

} // namespace

// Every file is one task, except large ones, which give a task per piece; all tasks share one
// set of threads, biggest first, so that no thread waits while another codes a large file.
// The streams do not depend on the order or the number of threads.
void compress_all(std::vector<InputFile>& files, int level, int threads,
                  CompressProgress& progress) {
    struct Task {
        std::size_t file;
        std::size_t piece; // SIZE_MAX: the whole file
        std::uint64_t bytes;
    };
    std::vector<Task> tasks;
    std::vector<std::unique_ptr<LargeJob>> jobs(files.size());
    for (std::size_t i = 0; i < files.size(); ++i) {
        InputFile& f = files[i];
        if (f.taken_over || f.folder) { // nothing to code
            ++progress.files_done;
            continue;
        }
        if (f.size < large_file_bytes) {
            tasks.push_back({i, SIZE_MAX, f.size});
            continue;
        }
        jobs[i] = std::make_unique<LargeJob>();
        LargeJob& job = *jobs[i];
        if (f.path.empty()) {
            job.data = f.stored.data();
        } else if (!map_file(f, job)) {
            ++progress.files_done;
            continue;
        }
        job.pieces = lh5_plan(job.data, f.size);
        job.coded.resize(job.pieces.size());
        job.left = job.pieces.size();
        for (std::size_t k = 0; k < job.pieces.size(); ++k)
            tasks.push_back({i, k, job.pieces[k].end - job.pieces[k].begin});
    }
    std::stable_sort(tasks.begin(), tasks.end(),
                     [](const Task& a, const Task& b) { return a.bytes > b.bytes; });
    std::atomic<std::size_t> next{0};
    auto work = [&] {
        for (std::size_t t; (t = next++) < tasks.size();) {
            const Task& task = tasks[t];
            InputFile& f = files[task.file];
            if (task.piece == SIZE_MAX) {
                compress_one(f, level, progress);
                continue;
            }
            LargeJob& job = *jobs[task.file];
            job.coded[task.piece] =
                lh5_encode_piece(job.data, f.size, job.pieces[task.piece], level);
            progress.bytes_done += task.bytes;
            if (--job.left == 0) {
                f.stream = lh5_join(job.coded);
                f.crc = crc16_update(0, job.data, f.size);
                jobs[task.file].reset();
                Bytes().swap(f.stored);
                ++progress.files_done;
            }
        }
    };
    std::vector<std::thread> pool;
    for (int t = 1; t < threads; ++t) pool.emplace_back(work);
    work();
    for (std::thread& t : pool) t.join();
}

void draw_progress(std::ostream& err, const CompressProgress& p, std::string& shown) {
    const std::string line = "\rcompressing " + progress_bar_text(p.bytes_done, p.bytes_total, 40) +
                             "  " + std::to_string(std::size_t(p.files_done)) + "/" +
                             std::to_string(p.files_total) + " files";
    if (shown == line) return;
    shown = line;
    err << line << std::flush;
}
