// The installer's one main sequence: find the payload, title screen, destination, entries,
// report, and the screen handed back as it was found.
#pragma once

// Runs the whole installation for the program file at program_path. Returns the process exit
// status: 0 on every ending of the run (out of memory included: its line is the run's last
// word), non-zero only when the display cannot be used.
int run_installer(const char* program_path);
