// The installer's one main sequence: find the payload, title screen, destination, entries,
// report, and the screen handed back as it was found.
#pragma once

#include "payload/walk.h"

// The run's exit statuses, for scripts that start an installer.
constexpr int run_exit_sound = 0;       // installed, every file sound
constexpr int run_exit_damaged = 1;     // the warning box: a file damaged or not written; also
                                        // no payload, and not enough memory to install
constexpr int run_exit_no_terminal = 2; // no usable terminal: nothing shown, nothing written
constexpr int run_exit_cancelled = 3;   // Esc at the title or in the destination field
// (A signal that ends the run gives 128 + its number, 130 for Ctrl-C.)

// Runs the whole installation for the program file at program_path. Returns the exit status.
int run_installer(const char* program_path);

// The box a run ends with once its entries are handled: the completion box with its text, or the
// damage warning, which asks the user to contact the authors at the contact text when there is
// one. Draws only: the run then waits for a key.
void draw_ending_box(bool damaged, const char* completion, const char* contact);

// Where the walk's current entry (placed without a fault) goes: its target path into target (of
// entry_target_bytes), and the path below the destination that names it to the user, or null
// when the entry has no such path. The DOS stub's target is the destination (a drive, DOS
// folders, a trailing backslash) and the entry's DOS path, which must fit DOS's limits (a
// directory of at most 64 characters after the drive, the target in its 128 bytes); every
// other stub's is the entry's long path (platform/dos.h) below the current directory, which
// must be the destination, its names matched exactly where they are long names. The path
// below stays until the next call.
#ifdef SFX_DOS_STUB
constexpr int entry_target_bytes = 128;
#else
// The mark, a separator before each component, the long path.
constexpr int entry_target_bytes = long_path_buffer_bytes + 2;
#endif
const char* entry_target(const PayloadWalk* walk, const char* destination, char* target);
