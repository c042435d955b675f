// The installer's own command line. Run without arguments, the installer is the full-screen run
// (installer/run.h); with arguments it is a small command-line extractor over the same core
// (payload walk, decoder, CRC-16, drive layer) that never touches the terminal.
//
// Data model:
//   CommandLine  one parsed command line:
//     action     help (usage on standard output), list (one line per entry and a total),
//                check (every entry decoded, its CRC-16 and size compared), target (install),
//                version (the stub's name and version, which help ends with too)
//     directory  for target: the host directory to install into (made with its parents),
//                relative to the directory the installer was started in unless absolute
//     existing   for target, what becomes of a file already at an entry's place: as the
//                settings say (replaced when they say to overwrite without asking, otherwise
//                the run refuses before writing anything), replaced, or kept
//     quiet      for target: no line per file, only the closing line and the problems
//
// Exit statuses: command_exit_sound, command_exit_damaged (damage, a malformed installer, a
// refused or failed write), command_exit_usage (bad usage). Reports go to standard output,
// problems to standard error, each with the installer's name in front.
#pragma once

#include <cstdint>

constexpr int command_exit_sound = 0;
constexpr int command_exit_damaged = 1;
constexpr int command_exit_usage = 2;

enum class CommandAction { help, list, check, target, version };
enum class ExistingFiles { as_settings_say, overwrite, skip };

struct CommandLine {
    CommandAction action;
    const char* directory;
    ExistingFiles existing;
    bool quiet;
};

// Reads the arguments after the program's name (count of them, then the array). False on bad
// usage: no action or more than one, an unknown argument (which it names on standard error),
// --target without a directory (said on standard error too), the two choices for existing files
// together, or a target option without --target.
bool parse_command_line(int count, const char* const* arguments, CommandLine* out);

// The whole command-line run over the installer file at program_path; program_name (the
// installer's own name, as started) goes in front of every message. Returns the exit status.
int run_command_line(const char* program_path, const char* program_name, int count,
                     const char* const* arguments);

// The line the interactive run adds when it finds no usable terminal: how to install without.
void print_no_terminal_hint(const char* program_name);
