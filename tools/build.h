// sfxkit build: a stub, its settings rewritten, and a payload of compressed files behind it.
//
// Data model:
//   BuildOptions     the whole command: output, input files or an LZH archive, stub, level,
//                    threads, and the command-line layer of the settings (settings_choices.h).
//   The written file: the stub with its block rewritten; the preamble (marker, u32 length of the
//   payload from the marker to the end of the file, u16 1); per file its EntryHeader, the u32
//   original size and the -lh5- stream; the u16 entry count. Entries keep the order of the
//   input files. Each header carries its file's permission bits (the 0777 part of its mode).
//
// Everything that can be refused (stub, settings, names, sizes) is checked before any byte is
// written, and the output appears under its name only once it is complete (it is written to a
// temporary file beside it and renamed), so a failed build never leaves a broken installer or
// destroys an older one.
//
// From an LZH archive (from_lzh) the members are the files, in archive order: an -lh5- member's
// stream goes into the installer as it is, with the member's CRC-16 and DOS stamp; a stored
// -lh0- member is coded like a file. A member's permission bits come from its Unix permission
// extended header; a member without one gives an entry without a mode. Every taken-over stream
// is decoded from the finished temporary file with the stub's decoder before the rename, so a
// damaged archive never becomes an installer. Members of other methods, directories and names
// with directory parts are refused: the installer puts plain files into one directory.
#pragma once

#include <cstdint>
#include <ctime>
#include <ostream>
#include <string>
#include <vector>

#include "encode/levels.h"
#include "tools/settings_choices.h"

namespace CLI {
class App;
}

struct BuildOptions {
    std::string output;
    std::vector<std::string> files;
    std::string from_lzh; // an LZH archive whose members are the files (then no files)
    std::string stub;     // empty: the sfxstub installed with sfxkit (SFXSTUB.EXE with dos)
    bool dos = false;     // a DOS installer, from the installed DOS stub
    bool windows = false; // a Windows console installer, from the installed Windows stub
    std::string config;   // a TOML file, or empty
    int level = encode_level_default;
    int threads = 0;          // 0: every core
    bool quiet = false;       // no progress bar, no summary line
    bool json = false;        // the summary as one JSON object (no progress bar)
    bool short_names = false; // names without an 8.3 form get STEM~N.EXT (dos_names.h)
    bool progress = false;    // a progress bar on err (the command sets it when err is a terminal)
    SettingsChoices settings;
};

// Registers the build subcommand. A failed build throws CLI::RuntimeError with its status.
void add_build_command(CLI::App& app);

// Runs a build; 0 on success, 1 on an error (reported on err, nothing written), 2 on bad usage.
int run_build(const BuildOptions& options, std::ostream& out, std::ostream& err);

// ---- the steps, for tests ----

// DOS packed time and date of a modification time, in local time; before 1980 it is
// 1980-01-01 00:00:00, after 2107 the last second DOS can hold.
void dos_stamp(std::time_t when, std::uint16_t* time, std::uint16_t* date);

// The stub that comes with sfxkit: beside the running executable, then in the install
// prefix's libexec/sfxkit and lib/sfxkit. Empty when none exists. The DOS and the Windows
// stubs are found the same way under their own names.
constexpr const char* linux_stub_name = "sfxstub";
constexpr const char* dos_stub_name = "SFXSTUB.EXE";
constexpr const char* windows_stub_name = "SFXSTUB.W32";
std::string default_stub_path(const char* name = linux_stub_name);
