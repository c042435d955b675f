// The test double of the platform: dos.h and pc.h over memory and temporary directories.
//
// Tests link sfx_platform_double instead of the host libraries; everything above the platform
// runs unchanged on it. State, all of it reset by double_reset():
//
//   drives        A: to Z:, each either absent or mapped to a directory under a fresh temporary
//                 root; after a reset A:, B: and C: are present (so the floppy rules can be
//                 tried), C: is the current drive, and every current directory is its root.
//                 The current directories are kept in the drive table only: the double never
//                 changes the process's own working directory.
//   free space    per drive, set by the test, with the cluster size files take their room in;
//                 a drive without a setting reports double_default_free_bytes and
//                 double_default_cluster_bytes.
//   failures      the Nth dos_create from now fails; writes fail once a byte budget is spent,
//                 counted over all files or per file: the write that crosses the budget is
//                 short (it writes what is left), every later one returns -1. That is how a
//                 full disk looks to the callers. Besides: the Nth write from now fails as an
//                 I/O error does, the Nth close of a created file fails, and stamps of created
//                 files are refused; each such file's dos_close tells its first fault, as the
//                 host's does (platform/dos.h).
//   program path  what dos_program_path reports (a host path); the test binary by default.
//   console       everything console_print wrote since the reset, byte for byte.
//   video         the video-mode byte (3 after a reset; 7 selects the monochrome buffer) and
//                 the two 4000-byte text buffers (colour at B800h, monochrome at B000h), both
//                 filled with spaces on light grey (0x20, 0x07) after a reset.
//   cursor        position row 0, column 0 and shape 6-7 after a reset.
//   keys          a script of {character, scan} pairs read in order by pc_read_key. Reading past
//                 the end calls the failure hook once with a clear message and from then on
//                 returns Esc (character 27, scan 1) for ever, so every loop ends and the test
//                 fails instead of hanging.
//   bell          how many times pc_beep sounded since the reset.
//   display       whether pc_start was called without a pc_stop after it; pc_present_soon
//                 shows nothing, but a test may watch its hints.
//   breaks        the files made by dos_create that are not yet whole (neither
//                 dos_file_complete nor dos_close came for them), which a break removes, and
//                 whether breaks read as keys (pc_break_reads_as_key; off after a reset).
//
// The failure hook is process-wide and survives resets; tests/support installs one that fails
// the running test. Without a hook the double prints the message and aborts.
#pragma once

#include <cerrno>

#include <cstddef>
#include <cstdint>
#include <string>

#include "platform/pc.h"

struct DoubleKey {
    std::uint8_t character; // 0 for keys without a character code (arrows, Home, F-keys)
    std::uint8_t scan;
};

// Common keys, for scripts.
constexpr DoubleKey double_key_enter{pc_key::enter, pc_key::scan_enter};
constexpr DoubleKey double_key_esc{pc_key::esc, pc_key::scan_esc};
constexpr DoubleKey double_key_backspace{pc_key::backspace, pc_key::scan_backspace};
constexpr DoubleKey double_key_home{0, pc_key::home};
constexpr DoubleKey double_key_left{0, pc_key::left};
constexpr DoubleKey double_key_right{0, pc_key::right};
constexpr DoubleKey double_key_end{0, pc_key::end};
constexpr DoubleKey double_key_insert{0, pc_key::ins};
constexpr DoubleKey double_key_delete{0, pc_key::del};
constexpr DoubleKey double_key_up{0, 0x48};
constexpr DoubleKey double_key_down{0, 0x50};

constexpr std::int64_t double_default_free_bytes = std::int64_t{1} << 30;
constexpr std::int32_t double_default_cluster_bytes = 512;

// Fresh state as described above: a new temporary root (the previous one is removed with
// everything in it), keys, console, screen, cursor, failures and settings all cleared.
void double_reset();

// ---- drives (0 = A:) ----
// The host directory behind a drive, or nullptr when the drive is absent.
const char* double_drive_root(int drive);
// Makes a drive present (a new empty directory under the temporary root) or absent.
void double_set_drive_present(int drive, bool present);
// Current directory of a drive as DOS keeps it: "\" for the root, else "\GAMES\NEW".
std::string double_current_dir(int drive);
// Free space a drive reports; a negative value returns to the default.
void double_set_free_bytes(int drive, std::int64_t bytes);
// The cluster size a drive reports; 0 returns to the default, and a negative size is one that
// cannot be had (-1, as from a drive DOS cannot ask).
void double_set_cluster_bytes(int drive, std::int32_t bytes);

// ---- failure injection ----
// The nth dos_create from now fails (1: the next one), leaving errno at error_number as the
// host's failed create would (EROFS, ENOSPC, ...); 0 switches it off.
void double_fail_create(int nth, int error_number = EACCES);
// Calls hook just before the nth dos_create from now (1: the next one), as if someone changed
// the drives meanwhile; a null hook switches it off.
void double_before_create(int nth, void (*hook)());
// Writes fail once bytes in total, over all files from now on, have been written; -1: no limit.
void double_limit_total_writes(std::int64_t bytes);
// Each file created from now on takes at most bytes; -1: no limit.
void double_limit_file_writes(std::int64_t bytes);
// The nth dos_write from now returns -1 at once, writing nothing (1: the next one); 0: off.
void double_fail_write(int nth);
// The nth dos_close of a file made by dos_create from now fails (1: the next one); 0: off.
void double_fail_close(int nth);
// Whether dos_close_later leaves each close for dos_close_result to make (as the host's writer
// may still be at it when the result is asked for); off: made at once.
void double_defer_closes(bool defer);
// Whether the system refuses every stamp of a file made by dos_create from now on.
void double_fail_stamps(bool fail);

// ---- program path ----
void double_set_program_path(const char* host_path);

// ---- console ----
const std::string& double_console();
void double_clear_console();

// ---- video and cursor ----
void double_set_video_mode(std::uint8_t mode);
std::uint8_t* double_colour_memory();
std::uint8_t* double_mono_memory();
bool double_display_started();
std::size_t double_beeps();
// The destination field and its hint take the host's form (a host path below drive C:'s root,
// or an absolute one) instead of DOS's, until the next reset.
void double_use_host_paths(bool host);

// ---- keys ----
// Replaces the script. Text keys are added with double_type, which gives every byte its
// character code and scan code 0 (the installer looks at scan codes only when the character
// code is 0).
void double_set_keys(const DoubleKey* keys, std::size_t count);
void double_push_key(DoubleKey key);
void double_type(const char* text);
std::size_t double_keys_left();
// Called at the start of every pc_read_key, before a key is taken, with the number of keys
// read so far: the moment to look at a dialog while it waits. nullptr switches it off; a reset
// does too.
using DoubleKeyWatcher = void (*)(std::size_t keys_read, void* context);
void double_watch_key_waits(DoubleKeyWatcher watcher, void* context);
// Called at every pc_present_soon, the hint on which the host may show the grid while work goes
// on: the moment to see what a terminal could show then. nullptr switches it off; a reset does
// too.
using DoublePresentWatcher = void (*)(void* context);
void double_watch_present_hints(DoublePresentWatcher watcher, void* context);

// ---- breaks ----
// What a break (Ctrl-C, Ctrl-Break, SIGINT) does on the platforms, for a test to call from a
// watcher: where breaks read as keys, the Ctrl-C key (character 3, scan 2Eh) becomes the next key
// read and the call returns. Otherwise it removes the files not yet whole, names each on standard
// error ("Removed the incomplete file C:\SFXDEMO\B.BIN") and ends the process with status 130
// (no exit handlers run), so a test calls it in a child process of its own.
void double_break_run();

using DoubleFailureHook = void (*)(const char* message);
void double_set_failure_hook(DoubleFailureHook hook);
