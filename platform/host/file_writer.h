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
//   files     the two created files the caller may still be writing: the newest, and the one
//             before it, whose close the installer leaves until after the next create (see
//             installer/extract_entry.h). For each: its descriptor + 1 (0: none), where its last
//             record ends, whether a write failed or came up short (its records but the close
//             are then skipped, so a cut file gets neither stamp nor mode) and whether it is
//             sealed (dos_file_complete: every byte given and found sound, no write
//             follows). A third entry stands for a file not taken on, whose calls are made at
//             once.
//
// A file's write failures reach the caller by dos_close, which waits for the file's records
// first (all but the close itself, which the process's end would make anyway). While a write
// may yet fail, no create replaces a file (writer_all_written). A signal that ends the run
// removes each file that is not known to be whole: not sealed, or sealed with records still to
// be carried out (platform/host/run_end.h). On one processor, or where the thread cannot be
// started, each record is carried out as it is given.
#pragma once

#include <cstdint>

constexpr int writer_files = 2;
constexpr int writer_at_once = writer_files; // a file not taken on: calls made at once

struct WriterFile {
    volatile int fd_plus_one;
    volatile std::uint32_t last_end; // where its last record ends
    volatile bool failed;
    volatile bool sealed;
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
// Waits until the file's records are carried out, so that none is left when the process ends;
// false when one of its writes failed.
bool writer_wait(int slot);
// Waits until every write given is carried out; false when one of them failed.
bool writer_all_written();
// Whether a signal must remove the slot's file: taken on and not known to be whole.
// Async-signal-safe.
bool writer_file_incomplete(int slot);
