#include "tools/compress_pool.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <condition_variable>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <memory>
#include <mutex>
#include <thread>

#include "encode/lh5_encoder.h"
#include "payload/crc16.h"
#include "tools/host_file.h"
#include "tools/report_format.h"

namespace {

// Files at least this large are mapped and coded piece by piece as separate tasks.
constexpr std::uint64_t large_file_bytes = std::uint64_t(4) << 20;

using Bytes = std::vector<std::uint8_t>;

// An empty path means the contents are already in f.stored; moving them out lets their memory go
// when this task returns. The size check catches a file that grew or shrank since f.size was
// recorded.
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
    // Counted for a failed file too, since its share of the work is over either way.
    progress.bytes_done += f.size;
    ++progress.files_done;
}

// A large file, mapped rather than read (or an archive member already in memory), whose pieces
// are coded as separate tasks. A mapped file's pages are given back as each part is done with,
// so that a file larger than memory costs no more than the pieces under way.
struct LargeJob {
    const std::uint8_t* data = nullptr;
    std::vector<Lh5Piece> pieces;
    std::vector<BitOutput> coded;
    std::vector<char> done;  // each piece coded
    std::size_t emitted = 0; // pieces handed on
    BitOutput tail;          // the bits of the emitted pieces not yet whole bytes

    ~LargeJob() {
        if (data != nullptr && mapped_size != 0)
            munmap(const_cast<std::uint8_t*>(data), mapped_size);
    }
    std::size_t mapped_size = 0; // 0 when nothing is mapped
};

// Gives back the whole pages of [from, to) of a mapped file; they are read again if touched.
void drop_pages(const LargeJob& job, std::size_t from, std::size_t to) {
    if (job.mapped_size == 0) return;
    const std::size_t page = std::size_t(sysconf(_SC_PAGESIZE));
    from = (from + page - 1) / page * page;
    to = std::min(to, job.mapped_size) / page * page;
    if (from < to) madvise(const_cast<std::uint8_t*>(job.data) + from, to - from, MADV_DONTNEED);
}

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
    job.mapped_size = f.size;
    return true;
}

// The CRC-16 of a large file, a few MiB at a time, each part's pages given back after it.
std::uint16_t large_crc(const LargeJob& job, std::size_t size) {
    constexpr std::size_t step = std::size_t(8) << 20;
    std::uint16_t crc = 0;
    for (std::size_t at = 0; at < size; at += step) {
        const std::size_t n = std::min(step, size - at);
        crc = crc16_update(crc, job.data + at, n);
        drop_pages(job, at, at + n);
    }
    return crc;
}

// How far ahead of the entry being emitted, in bytes to code, a thread may start a task: what
// is coded but not yet emitted is all of the payload held at once.
std::uint64_t ahead_bytes(int threads) {
    return (std::uint64_t(16) << 20) +
           std::uint64_t(std::max(threads, 1)) * (std::uint64_t(2) << 20);
}

} // namespace

// Every file is one task, except large ones, which give a task per piece. Tasks are handed out
// in entry order, so that each entry can be emitted soon after it is coded; since no task is
// larger than a piece or a small file, the threads still finish close together.
void compress_all(std::vector<InputFile>& files, int level, int threads, CompressProgress& progress,
                  const EmitStream& emit) {
    struct Task {
        std::size_t file;
        std::size_t piece;   // SIZE_MAX: the whole file
        std::uint64_t start; // the bytes to code of the tasks before it
    };
    std::vector<Task> tasks;
    std::vector<std::unique_ptr<LargeJob>> jobs(files.size());
    std::vector<std::size_t> tasks_left(files.size(), 0); // 0: ready to emit
    std::vector<std::uint64_t> coded_bytes(files.size(), 0);
    std::uint64_t start = 0;
    for (std::size_t i = 0; i < files.size(); ++i) {
        InputFile& f = files[i];
        if (f.taken_over || f.folder) { // nothing to code
            ++progress.files_done;
            continue;
        }
        coded_bytes[i] = f.size;
        if (f.size < large_file_bytes) {
            tasks.push_back({i, SIZE_MAX, start});
            tasks_left[i] = 1;
            start += f.size;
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
        job.pieces =
            lh5_plan(job.data, f.size, [&job](std::size_t below) { drop_pages(job, 0, below); });
        drop_pages(job, 0, f.size);
        job.coded.resize(job.pieces.size());
        job.done.assign(job.pieces.size(), 0);
        tasks_left[i] = job.pieces.size();
        for (std::size_t k = 0; k < job.pieces.size(); ++k) {
            tasks.push_back({i, k, start});
            start += job.pieces[k].end - job.pieces[k].begin;
        }
    }

    std::mutex lock;
    std::condition_variable room;
    std::size_t next = 0;      // the next task to hand out
    std::size_t emitting = 0;  // every entry below it is emitted
    std::uint64_t emitted = 0; // the bytes to code of those entries
    bool flushing = false, stop = false;
    const std::uint64_t ahead = ahead_bytes(threads);

    // Hands on, in entry order, whatever is ready: one thread at a time, outside the lock.
    auto flush = [&](std::unique_lock<std::mutex>& hold) {
        if (flushing) return;
        flushing = true;
        while (!stop && emitting < files.size()) {
            const std::size_t i = emitting;
            InputFile& f = files[i];
            LargeJob* job = jobs[i].get();
            bool ok = true, whole = true;
            const bool by_pieces = job != nullptr && f.error.empty();
            if (!by_pieces) {
                if (tasks_left[i] != 0) break;
                hold.unlock();
                f.stream_bytes = f.stream.size();
                ok = f.error.empty() && emit(i, f.stream.data(), f.stream.size(), true);
                Bytes().swap(f.stream);
                hold.lock();
            } else {
                if (job->done[job->emitted] == 0) break;
                BitOutput piece = std::move(job->coded[job->emitted]);
                const Lh5Piece& span = job->pieces[job->emitted];
                // A piece counts as emitted at once: were a large file counted only when whole,
                // its later pieces could lie further ahead than a thread may start, with no
                // other thread to finish the ones before (a file above the look-ahead on one
                // thread waited for ever).
                emitted += span.end - span.begin;
                whole = ++job->emitted == job->pieces.size();
                hold.unlock();
                bit_output_append(job->tail, piece);
                if (whole) {
                    bit_output_finish(job->tail);
                    f.crc = large_crc(*job, f.size);
                }
                f.stream_bytes += job->tail.bytes.size();
                ok = emit(i, job->tail.bytes.data(), job->tail.bytes.size(), whole);
                job->tail.bytes.clear();
                if (whole) {
                    jobs[i].reset();
                    Bytes().swap(f.stored);
                }
                hold.lock();
            }
            if (!ok) stop = true;
            if (whole) {
                ++emitting;
                if (!by_pieces) emitted += coded_bytes[i];
            }
            room.notify_all();
        }
        flushing = false;
    };

    auto work = [&] {
        std::unique_lock<std::mutex> hold(lock);
        while (!stop && next < tasks.size()) {
            const Task& task = tasks[next];
            if (task.start - emitted > ahead) {
                room.wait(hold);
                continue;
            }
            ++next;
            hold.unlock();
            InputFile& f = files[task.file];
            LargeJob* job = jobs[task.file].get();
            BitOutput coded;
            if (task.piece == SIZE_MAX) {
                compress_one(f, level, progress);
            } else {
                const Lh5Piece& piece = job->pieces[task.piece];
                coded = lh5_encode_piece(job->data, f.size, piece, level);
                drop_pages(*job, piece.begin, piece.end);
                progress.bytes_done += piece.end - piece.begin;
            }
            hold.lock();
            if (job != nullptr) {
                job->coded[task.piece] = std::move(coded);
                job->done[task.piece] = 1;
            }
            if (--tasks_left[task.file] == 0 && job != nullptr) ++progress.files_done;
            flush(hold);
        }
        room.notify_all();
    };
    {
        std::unique_lock<std::mutex> hold(lock);
        flush(hold); // the entries before the first task
    }
    std::vector<std::thread> pool;
    for (int t = 1; t < threads; ++t) pool.emplace_back(work);
    work();
    for (std::thread& t : pool) t.join();
    std::unique_lock<std::mutex> hold(lock);
    flush(hold); // the entries after the last task
}

// The carriage return redraws over the same terminal line, so no newline is written here.
void draw_progress(std::ostream& err, const CompressProgress& p, std::string& shown) {
    const std::string line = "\rcompressing " + progress_bar_text(p.bytes_done, p.bytes_total, 40) +
                             "  " + std::to_string(std::size_t(p.files_done)) + "/" +
                             std::to_string(p.files_total) + " files";
    if (shown == line) return;
    shown = line;
    err << line << std::flush;
}
