// How a signal ends an installer run on the host, for the terminal layer (pc_terminal.cpp) and
// for the command line alike, so that both end the same way and say the same.
//
// Data model: the files the writer has taken on (platform/host/file_writer.h) are the only state.
// A run that a signal ends in the middle of a file leaves that file incomplete, and the file
// before it too while the writer has not yet carried out all of it: each is removed and named on
// standard error ("Removed the incomplete file /path"). Then the process ends by
// the signal's own default action, so the parent sees the real cause: SIGINT 130, SIGHUP 129,
// SIGTERM 143 as a shell counts them. SIGQUIT ends as SIGINT does (130, no core): it is the
// user's other key for stopping, not a request for a dump.
#pragma once

// Removes the files not yet whole, if any, and names them. Async-signal-safe.
void run_end_remove_file_being_written();

// Removes the files not yet whole and ends the process by sig (SIGQUIT: by SIGINT), even where
// the caller had set sig to be ignored. Async-signal-safe.
[[noreturn]] void run_end_by_signal(int sig);

// For a run without the terminal layer: SIGINT, SIGTERM, SIGHUP and SIGQUIT end it by
// run_end_by_signal. A signal that the caller chose to ignore (nohup, a background job) stays
// ignored.
void run_end_on_signals();
