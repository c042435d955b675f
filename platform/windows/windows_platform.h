// What the Windows platform's units share: texts turned into the UTF-16 the system takes, the
// standard handles, and the one file not yet whole that a break removes.
//
// Data model:
//   wide path   a path as CreateFileW takes it, at most win_path_chars UTF-16 units with its
//               zero; DOS paths (code page 437) are translated byte by byte, long paths
//               (platform/dos.h) component by component below the current directory, with
//               the "\\?\" prefix, so that no name in them is read as a device or cut of its
//               trailing dots and blanks.
//   written     a file dos_create makes is written under a name of its own beside its target
//               (the target's name and ".~" and five letters) and renamed to the target at its
//               close, which replaces whatever stood there by the name itself.
//   partial     the file dos_create made last, until it is whole (dos_file_complete) or closed.
//               The console's break handler (windows_console.cpp) removes it from its own
//               thread and names it by its target; the file is opened with FILE_SHARE_DELETE so
//               that it can go while the run still holds it.
#pragma once

#include <cstddef>
#include <cstdint>

constexpr std::size_t win_path_chars = 2048;

// Zero-terminated translations; the count of units written without the zero, or -1 when the
// text does not fit (or, for UTF-8, is malformed).
int win_wide_from_cp437(const char* text, wchar_t* out, std::size_t capacity);
int win_wide_from_utf8(const char* text, wchar_t* out, std::size_t capacity);
// UTF-16 to UTF-8; the bytes written without the zero, or -1 when it does not fit.
int win_utf8_from_wide(const wchar_t* text, char* out, std::size_t capacity);

// Writes bytes to standard output (1) or standard error (2): as UTF-16 through WriteConsoleW
// when the handle is a console (the bytes are UTF-8 or, with cp437 set, code page 437), else as
// they are. Returns the bytes taken, or -1.
std::int32_t win_write_standard(int which, const void* bytes, std::uint32_t count, bool cp437);

// Removes the file not yet whole, if there is one, and names it on standard error. Safe from
// the break handler's thread.
void win_remove_partial_file();

// Sets up the break handler (windows_console.cpp): the first thing a run does, the command
// line's too, which never starts the display.
void win_console_take_breaks();

// The program's arguments after its own name, split as Windows programs split their command
// line (blanks between words, double quotes around blanks, backslashes before a quote), each in
// code page 437 ('?' for a character it lacks, which no name may hold). Returns their count.
int win_arguments(const char** out, int most);
