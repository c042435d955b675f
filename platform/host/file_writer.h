// The host writes the files the installer creates beside it: the writes, stamp, mode and close
// of a file made by dos_create become records in a ring that a second thread carries out in
// order, so that decoding, and the next file's create, run while the system takes the bytes.
// Without that, the installer's time is its decoding plus the system's writing, one after the
// other.
//
// Data model:
//   ring      16 records of one system call each: a write with its bytes (at most 8192, the
//             decoder's chunk; longer writes go in pieces), a stamp with its two times, a mode,
//             a close; in the order given
//   queued    records given so far; done: records carried out (both count on past 2^32; only
//             the caller moves queued, only the thread moves done)
//   files     the created files whose outcome the caller has not yet taken: the one it writes,
//             and those whose close it handed over (dos_close_later) while it went on to the
//             next files (a window of them, installer/extract_entry.h). For each: its
//             descriptor + 1 (0: none), where its last record ends, its fault (0, or the first
//             of dos_close's codes: a write that failed or came up short, a stamp or a close the
//             system refused; after a failed write its records but the close are skipped, so a
//             cut file gets no stamp), whether it is sealed (dos_file_complete: every byte given
//             and found sound, no write follows) and whether its close is handed over (then its
//             descriptor is the thread's to close, and the number may come back at the next
//             create: a handle finds the file only before). One more entry stands for a file not
//             taken on, whose calls are made at once.
//
// The fault is the one word both threads touch outside the ring: the thread sets it, the
// caller reads it, both through atomic operations. A file's fault reaches the caller by
// dos_close, which waits for the file's records and the close itself, or once the handed-over
// close is carried out (dos_close_result). Until every file taken on has its outcome taken, no
// create replaces a file (writer_files_open): a close may yet show one incomplete, and the run
// stop there. A signal that ends the run removes each file that is not known to be whole: not
// sealed, or sealed with records still to be carried out (platform/host/run_end.h).
//
// The thread sleeps whenever it has nothing to do, and the caller while it waits for the
// thread: each side looks a few times, then waits on a futex. The caller wakes the thread only
// once a few records wait (a small file's records go with the next files'), before it waits
// itself, and before the program waits on the user (writer_flush). On one processor, or where
// the thread cannot be started, each record is carried out as it is given.
#pragma once

#include <cstdint>

constexpr int writer_files = 10; // the installer's window of 8, the file written, one more
constexpr int writer_at_once = writer_files; // a file not taken on: calls made at once

struct WriterFile {
    volatile int fd_plus_one;
    volatile std::uint32_t last_end; // where its last record ends
    int fault;                       // atomic: set by the thread, read by the caller
    volatile bool sealed;
    volatile bool closing; // its close handed over: no handle finds it any more
};

extern WriterFile writer_file[writer_files + 1];

// Takes a new file on: its slot, or writer_at_once when both are taken. The first call starts
// the thread, which keeps the signal mask of the call: every signal but the faults' held.
int writer_take(int fd);
// The slot of a file taken on, or writer_at_once (then set up for fd).
int writer_slot(int fd);
// Gives the thread a system call on the slot's file: SYS_write of count bytes of data,
// SYS_utimensat of the two timespecs at data, or a call that takes only the argument (SYS_fchmod,
// SYS_close). The bytes are copied.
void writer_give(int slot, long call, long argument, const void* data, std::uint32_t count);
// A write of any length, in pieces the ring holds.
void writer_write(int slot, const void* bytes, std::uint32_t count);
// The slot's fault as far as its records are carried out (0: none).
int writer_fault(int slot);
// Waits until the file's records are carried out, its close included; its fault.
int writer_wait(int slot);
// Gives the thread the file's close; the slot stays the file's until writer_release.
void writer_close_later(int slot);
// Frees the slot of a file whose close is carried out.
void writer_release(int slot);
// Wakes the thread to carry out what waits for it, before the program waits on the user.
void writer_flush();
// Whether a file taken on is open.
bool writer_files_open();
// Whether a signal must remove the slot's file: taken on and not known to be whole.
// Async-signal-safe.
bool writer_file_incomplete(int slot);

// For the host's tests (builds with a thread library only; the static stub has none): the system
// call the thread makes for each record, a negative errno on failure. A test puts one in its
// place that fails as a file system may.
extern long (*writer_system_call)(long number, long a, long b, long c, long d);
