// What the tests of real installers in tmux share: the shell that runs ./SETUP.EXE in a pane
// and reports how the terminal came back, and the stub of this build with its flags set.
#pragma once

#include <cstdint>
#include <string>

#include "tests/support/payload_builder.h"

// The shell in the pane: a line of its own output ("before-the-installer"), the installer's pid
// in installer.pid, the installer, then "[exit STATUS, mode same|changed]", whether stty's view
// of the terminal came back exactly as it was. LANG=C.UTF-8, TZ=Europe/Berlin, COLORTERM and
// the LC_ variables unset; an env.sh in the directory may change them. The shell outlives the
// interrupt and quit keys, which reach the installer (they go to every process of the
// terminal's foreground group).
extern const char installer_pane_script[];
// The same with job control, so that the installer is a job of its own that can be stopped:
// "[stopped STATUS, mode same|changed]" when it stops, then a line typed in the pane brings it
// back with fg, and "[exit STATUS, mode same|changed]" follows as above.
extern const char job_control_pane_script[];

// The stub of this build (the test program's SFX_STUB_PATH) with the two flags of its settings
// block set.
Bytes built_stub_with(bool overwrite_silently, bool stop_on_damage);
// The stub with its exit text replaced (code page 437 bytes, at most 64).
Bytes with_exit_text(Bytes stub, const std::string& cp437);

// The size of the file at path, or -1 when nothing stands there.
std::int64_t size_of(const std::string& path);
// Waits (up to 20 s) until the file has at least one byte, polling often enough to find a file
// of many megabytes half written.
bool wait_for_bytes(const std::string& path);

// The sample tree (payload_builder's sample_tree) installed in dir by a run in the zone
// Europe/Berlin under umask 022: its folders and files under their long names and nothing
// else, every byte, the dates and modes of files and folders alike, and bin/run.sh running its
// sibling by the name it has.
void expect_sample_tree_installed(const std::string& dir);
