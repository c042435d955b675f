// How the DOS platform ends a run that the user breaks off (Ctrl-Break, Ctrl-C), and the pieces
// of the files and the display that this ending and console output share.
//
// DOS breaks a program at its next DOS call after Ctrl-Break (every call with BREAK=ON,
// console calls otherwise) through interrupt 23h, whose default ends the program where it
// stands: the installer's screen and a hidden cursor would stay behind. The start-up takes
// interrupt 23h instead, and the keyboard reader treats Ctrl-Break and Ctrl-C as the same
// request, so every way of breaking off ends as the Linux stub ends on SIGINT: the screen and
// cursor found at start put back, the file being written removed (and named on standard
// error), exit status 130. Once the last file is closed (pc_break_reads_as_key) nothing is left
// to stop: the keyboard reader hands Ctrl-C and Ctrl-Break (the 0000h key the BIOS leaves for
// it) on as keys, and interrupt 23h lets DOS go on.
#pragma once

#include <cstdint>

// Ends the process as described; never returns. Called from the interrupt 23h entry and from
// the keyboard reader. A second request while the first is being handled is ignored.
extern "C" [[noreturn]] void dos_break_run();
// Returns non-zero when a break must not end the run: a request is being handled already, or
// breaks read as keys (pc_break_reads_as_key). The interrupt 23h entry then lets DOS carry on
// with the call it interrupted, and the keyboard reader hands the key on.
extern "C" int dos_break_ignored();

// Closes and deletes the file dos_create made last, if it is still open.
void dos_remove_partial_file();
// Puts the display into the state console output needs: the grid shown a last time, the
// cursor where it was found. Nothing when the display was never started.
void dos_display_hand_back();
// Puts the screen and cursor found by pc_start back, whatever the grid holds.
void dos_display_restore_found();
// Shows a byte's code page 437 glyph at the console's cursor and moves the cursor on, as a
// printable byte would move it; for the control codes console output must not obey.
void dos_console_glyph(std::uint8_t byte);
