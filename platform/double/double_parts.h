// What the two halves of the test double tell each other (not for tests).
#pragma once

// Puts screen, cursor, video mode and keys back to their state after a reset.
void double_reset_display();
// Reports a broken expectation through the failure hook.
void double_report(const char* message);
// Removes the files not yet whole and names each on standard error, as a break does.
void double_remove_files_not_whole();
