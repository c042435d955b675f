// The installer's one main sequence: find the payload, title screen, destination, entries,
// report, and the screen handed back as it was found.
#pragma once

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
