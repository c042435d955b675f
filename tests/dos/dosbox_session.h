// One DOSBox session: a program started from drive C: with the keyboard robot resident, and
// what the robot and the program left behind.
//
// The session directory holds everything of one run: dosbox.conf, dosbox.log (DOSBox's own
// output), home/ (DOSBox writes its default configuration below $HOME, so parallel sessions
// each get their own) and robot/, mounted as Y:, where the robot keeps its script and its
// records (see programs/robot.S for their format):
//
//   screens   the 4000 bytes of video memory at every key read, in order
//   before    the screen when the robot was installed, just before the program starts
//   after     the screen when the program exited
//   state     at exit: cursor start line, end line, row, column, the BIOS video mode and the
//             exit code
//   stamps    every set-date-and-time call (int 21h AX=5701h), with the path the handle was
//             opened by
//   console   what the program wrote to standard output (redirected to a file)
//   current   the current drive and directory the program left to DOS (the shell's CD)
//
// DOSBox runs headless (SDL's dummy drivers) at full speed, bounded by a timeout. With
// SFX_DOS_KEEP=DIR in the environment every session's robot directory is also copied to
// DIR/<test>.<n>/, n counting the sessions of a test from 1: the screens to look at when a
// comparison fails, and the raw images `sfxkit preview --png` renders for the documentation.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "platform/double/test_double.h"
#include "tests/support/payload_builder.h"

// A directory mounted as a drive; options go to DOSBox's mount command as they are
// ("-freesize 1", "-t floppy").
struct DosDrive {
    char letter;
    std::string host_dir;
    std::string options;
};

struct DosSession {
    std::string machine = "svga_s3"; // "hercules" for the monochrome adapter
    std::vector<DosDrive> drives;    // C: among them; Y: is the robot's
    std::vector<DoubleKey> keys;
    // false: the robot answers the keys. true: they go into the BIOS keyboard buffer before the
    // program starts (STUFF.COM, at most 15) and the robot only watches, so the program reads
    // them through the real BIOS.
    bool keys_in_bios_buffer = false;
    std::string program = "SETUP.EXE"; // in C:\, started with C:\ current
    int timeout_seconds = 120;
};

struct DosStamp {
    std::uint16_t handle, time, date;
    std::string path; // as the program opened it, "" when the robot did not see the open
};

struct DosOutcome {
    bool finished = false; // DOSBox ended by itself before the timeout
    std::vector<Bytes> screens;
    Bytes before, after, state;
    std::vector<DosStamp> stamps;
    std::string console;
    std::string current_dir; // "C:\SFXDEMO"
    std::string log;
};

// The dosbox program, or "" when it is not installed.
std::string dosbox_path();
// Whether the robot and its helpers were assembled.
bool dos_programs_built();

// Runs the session in dir (a fresh, empty directory).
DosOutcome run_in_dosbox(const DosSession& session, const std::string& dir);

// Script keys that make the robot hold the key after them back from the next `peeks` looks at
// the keyboard (int 16h AH=01h), for a key meant to arrive while the program works. Only for
// the robot's script, not the BIOS buffer.
inline std::vector<DoubleKey> robot_hold(std::uint8_t peeks) {
    return {{0xFF, 0xFF}, {peeks, 0}};
}

// A key as int 16h returns it: scan code in the high byte, character code in the low byte.
inline std::uint16_t bios_key_word(DoubleKey key) {
    return std::uint16_t(key.scan << 8 | key.character);
}
