// The one thing the host's file layer tells its terminal layer: which file the installer is in
// the middle of writing.
//
// host_file_being_written is the handle dos_create gave last (-1 when it failed), until the
// next dos_close (the installer closes nothing else while it writes a file), and 0 between
// files: standard input holds the installer's terminal, so 0 never names a file it writes, and
// a zero start costs the static stub no initialised data. A signal that ends the run reads it
// in its handler and removes that file, which is known to be incomplete then.
#pragma once

#include <csignal>

extern volatile sig_atomic_t host_file_being_written;
