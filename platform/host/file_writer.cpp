#include "platform/host/file_writer.h"

#include <cerrno>
#include <csignal>
#include <cstring>
#include <sys/syscall.h>
#include <unistd.h>

#include <sched.h>

#include "platform/dos.h"

// The static stub has no thread library: its thread is a bare clone that shares the caller's
// thread record, so it makes nothing but system calls of its own and touches no errno. Other
// builds start it through the thread library.
#if defined(__x86_64__) && !defined(__GLIBC__)
#define SFX_BARE_THREAD 1
#else
#include <pthread.h>
#endif

WriterFile writer_file[writer_files + 1];

namespace {

// A record is one system call with its arguments and, for a write or a stamp, its bytes: room
// for one chunk the decoder gives (larger writes go in pieces), and a few chunks ahead.
constexpr std::uint32_t record_data_bytes = 8192;
constexpr std::uint32_t record_count = 32;
// The futex operations on a word of this process alone (the kernel's header is not everywhere).
constexpr long futex_wait_private = 128;
constexpr long futex_wake_private = 129;

// A stamp's times stand where a write's bytes do (a); utimensat takes them third.
struct Record {
    long call, fd, a, b;
    int slot;
    alignas(16) unsigned char data[record_data_bytes];
};

struct Writer {
    alignas(64) std::uint32_t queued; // records given
    std::uint32_t writer_sleeps;      // the thread waits on queued
    alignas(64) std::uint32_t done;   // records carried out
    std::uint32_t caller_sleeps;      // the caller waits on done, until it reaches caller_wants
    std::uint32_t caller_wants;
    int state; // 0 not started, 1 running, -1 cannot run
};

// The thread is woken once this many records wait for it (or when the caller is to wait, or
// to block on a key): a wake costs the caller a system call, so a small file's three records
// go with those of the next files rather than each on its own.
constexpr std::uint32_t wake_batch = 16;
// Either side looks again this many times before it sleeps: the other side's answer is often a
// system call away, and a wake costs the sleeper's partner one. Short, so that a side with
// nothing to do sleeps instead of spinning away a processor.
constexpr int spins_before_sleep = 64;

Record ring[record_count];
Writer writer;

#ifdef SFX_BARE_THREAD
alignas(16) unsigned char thread_stack[16384];

long bare_call(long number, long a, long b, long c, long d = 0) {
    long result;
    register long r10 asm("r10") = d;
    asm volatile("syscall"
                 : "=a"(result)
                 : "a"(number), "D"(a), "S"(b), "d"(c), "r"(r10)
                 : "rcx", "r11", "memory");
    return result;
}
#else
long system_call(long number, long a, long b, long c, long d) {
    long result = syscall(number, a, b, c, d);
    return result < 0 ? -errno : result;
}

long bare_call(long number, long a, long b, long c, long d = 0) {
    return system_call(number, a, b, c, d);
}
#endif

// A record's own call (a test may stand in for it where a thread library starts the thread).
long record_call(long number, long a, long b, long c) {
#ifdef SFX_BARE_THREAD
    return bare_call(number, a, b, c);
#else
    return writer_system_call(number, a, b, c, 0);
#endif
}

std::uint32_t load(const std::uint32_t* word) {
    return __atomic_load_n(word, __ATOMIC_ACQUIRE);
}

void store(std::uint32_t* word, std::uint32_t value) {
    __atomic_store_n(word, value, __ATOMIC_RELEASE);
}

void relax() {
#if defined(__x86_64__) || defined(__i386__)
    __builtin_ia32_pause();
#endif
}

// Waits until *word no longer holds seen: a few looks, then asleep, telling the other side by
// *sleeps that it must wake it (wake_sleeper clears it, so a sleeper is woken once).
void wait_while(std::uint32_t* word, std::uint32_t seen, std::uint32_t* sleeps) {
    for (int spins = 0; spins < spins_before_sleep; ++spins) {
        if (load(word) != seen) return;
        relax();
    }
    for (;;) {
        __atomic_store_n(sleeps, 1, __ATOMIC_SEQ_CST);
        if (__atomic_load_n(word, __ATOMIC_SEQ_CST) != seen) break;
        bare_call(SYS_futex, long(word), futex_wait_private, long(seen));
    }
    __atomic_store_n(sleeps, 0, __ATOMIC_RELAXED);
}

// After moving *word: wakes the side that sleeps on it, if it does.
void wake_sleeper(std::uint32_t* word, std::uint32_t* sleeps) {
#if defined(__SANITIZE_THREAD__)
    // ThreadSanitizer models no fences: the exchange orders the same for it, at every wake.
    if (__atomic_exchange_n(sleeps, 0, __ATOMIC_SEQ_CST))
        bare_call(SYS_futex, long(word), futex_wake_private, 1);
#else
    __atomic_thread_fence(__ATOMIC_SEQ_CST);
    if (__atomic_load_n(sleeps, __ATOMIC_RELAXED) &&
        __atomic_exchange_n(sleeps, 0, __ATOMIC_SEQ_CST))
        bare_call(SYS_futex, long(word), futex_wake_private, 1);
#endif
}

// What a failed call says of its file; a write that comes up short, or finds no room, is a full
// disk (a file size limit looks the same to the user).
int fault_of(long call, long result) {
    if (call == SYS_write)
        return result >= 0 || result == -ENOSPC || result == -EDQUOT || result == -EFBIG
                   ? dos_close_disk_full
                   : dos_close_write_failed;
    return call == SYS_close ? dos_close_failed : dos_close_stamp_failed;
}

// A write goes whole or the file keeps its fault; the file's writes and stamp after it are
// skipped: nothing of a file that did not reach the disk whole looks installed. The first
// fault is the one told.
void carry_out(const Record* r) {
    WriterFile& file = writer_file[r->slot];
    int fault = __atomic_load_n(&file.fault, __ATOMIC_RELAXED);
    if (fault != 0 && r->call != SYS_close) return;
    long result = r->call == SYS_utimensat ? record_call(r->call, r->fd, 0, r->a)
                                           : record_call(r->call, r->fd, r->a, r->b);
    bool failed = r->call == SYS_write ? result != r->b : result < 0;
    if (failed && fault == 0)
        __atomic_store_n(&file.fault, fault_of(r->call, result), __ATOMIC_RELAXED);
}

[[noreturn]] void run_writer() {
    for (;;) {
        std::uint32_t at = writer.done;
        if (load(&writer.queued) == at) wait_while(&writer.queued, at, &writer.writer_sleeps);
        carry_out(&ring[at % record_count]);
        store(&writer.done, at + 1);
        // The caller is woken only once what it waits for is done, not at every record.
        if (std::int32_t(at + 1 - __atomic_load_n(&writer.caller_wants, __ATOMIC_ACQUIRE)) >= 0)
            wake_sleeper(&writer.done, &writer.caller_sleeps);
    }
}

// The thread inherits the caller's signal mask: writer_take runs inside dos_create's hold of
// every signal but the faults', so the installer's handlers always run on the caller's thread,
// whose state they read.
#ifdef SFX_BARE_THREAD
bool start_thread() {
    constexpr long flags =
        CLONE_VM | CLONE_FS | CLONE_FILES | CLONE_SIGHAND | CLONE_THREAD | CLONE_SYSVSEM;
    long result;
    register long r10 asm("r10") = 0;
    register long r8 asm("r8") = 0;
    register void (*entry)() asm("r12") = run_writer;
    asm volatile("syscall\n\t"
                 "test %%rax, %%rax\n\t"
                 "jnz 1f\n\t"
                 "call *%%r12\n"
                 "1:"
                 : "=a"(result)
                 : "a"(SYS_clone), "D"(flags), "S"(thread_stack + sizeof thread_stack), "d"(0),
                   "r"(r10), "r"(r8), "r"(entry)
                 : "rcx", "r11", "memory");
    return result > 0;
}
#else
void* writer_entry(void*) {
    run_writer();
}

bool start_thread() {
    pthread_t thread;
    if (pthread_create(&thread, nullptr, writer_entry, nullptr) != 0) return false;
    pthread_detach(thread);
    return true;
}
#endif

// Wakes the thread if it sleeps.
void kick() {
    wake_sleeper(&writer.queued, &writer.writer_sleeps);
}

// Waits until the records before end are carried out.
void wait_done(std::uint32_t end) {
    std::uint32_t done = load(&writer.done);
    if (std::int32_t(done - end) >= 0) return;
    __atomic_store_n(&writer.caller_wants, end, __ATOMIC_RELEASE);
    kick();
    while (std::int32_t((done = load(&writer.done)) - end) < 0)
        wait_while(&writer.done, done, &writer.caller_sleeps);
}

// On one processor the thread would only take turns with the installer, and its waits would
// spin away the other's time: there every record is carried out at once.
bool several_processors() {
    // A machine with more processors than the word has bits refuses the word: several then.
    unsigned long mask = 0;
    long result = bare_call(SYS_sched_getaffinity, 0, sizeof mask, long(&mask));
    return result < 0 || (mask & (mask - 1)) != 0;
}

} // namespace

#ifndef SFX_BARE_THREAD
long (*writer_system_call)(long, long, long, long, long) = system_call;
#endif

int writer_take(int fd) {
    if (writer.state == 0) writer.state = several_processors() && start_thread() ? 1 : -1;
    for (int slot = 0; slot < writer_files; ++slot) {
        WriterFile& file = writer_file[slot];
        if (file.fd_plus_one != 0) continue;
        __atomic_store_n(&file.fault, 0, __ATOMIC_RELAXED);
        file.sealed = false;
        file.closing = false;
        file.last_end = writer.queued;
        file.fd_plus_one = fd + 1;
        return slot;
    }
    return writer_slot(fd);
}

int writer_slot(int fd) {
    for (int slot = 0; slot < writer_files; ++slot)
        if (writer_file[slot].fd_plus_one == fd + 1 && !writer_file[slot].closing) return slot;
    writer_file[writer_at_once] = WriterFile{fd + 1, 0, 0, false, false};
    return writer_at_once;
}

// The file at once slot is not the thread's: its calls are made here and now, as are all where
// the thread cannot run.
void writer_give(int slot, long call, long argument, const void* data, std::uint32_t count) {
    WriterFile& file = writer_file[slot];
    // A full ring is drained by half before the caller goes on, so that a thread slower than the
    // caller (a disk) wakes it once per half a ring rather than at every record.
    if (std::int32_t(writer.queued - load(&writer.done)) >= std::int32_t(record_count))
        wait_done(writer.queued - record_count / 2);
    Record* r = &ring[writer.queued % record_count];
    r->call = call;
    r->fd = file.fd_plus_one - 1;
    r->slot = slot;
    r->a = argument;
    r->b = count;
    if (data) {
        std::memcpy(r->data, data, count);
        r->a = long(r->data);
    }
    if (writer.state < 0 || slot == writer_at_once) return carry_out(r);
    std::uint32_t end = writer.queued + 1;
    file.last_end = end;
    store(&writer.queued, end);
    if (std::int32_t(end - load(&writer.done)) >= std::int32_t(wake_batch)) kick();
}

void writer_write(int slot, const void* bytes, std::uint32_t count) {
    const auto* at = static_cast<const unsigned char*>(bytes);
    while (count > 0) {
        std::uint32_t piece = count < record_data_bytes ? count : record_data_bytes;
        writer_give(slot, SYS_write, 0, at, piece);
        at += piece;
        count -= piece;
    }
}

int writer_fault(int slot) {
    return __atomic_load_n(&writer_file[slot].fault, __ATOMIC_RELAXED);
}

int writer_wait(int slot) {
    wait_done(writer_file[slot].last_end);
    return writer_fault(slot);
}

void writer_close_later(int slot) {
    writer_give(slot, SYS_close, 0, nullptr, 0);
    writer_file[slot].closing = true;
}

void writer_release(int slot) {
    writer_file[slot].closing = false;
    writer_file[slot].fd_plus_one = 0;
}

void writer_flush() {
    kick();
}

bool writer_files_open() {
    for (int slot = 0; slot < writer_files; ++slot)
        if (writer_file[slot].fd_plus_one != 0) return true;
    return false;
}

bool writer_file_incomplete(int slot) {
    const WriterFile& file = writer_file[slot];
    if (file.fd_plus_one == 0) return false;
    return !file.sealed || std::int32_t(load(&writer.done) - file.last_end) < 0;
}
