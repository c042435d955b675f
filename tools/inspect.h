// The commands that look into a built installer without running its full-screen setup: list,
// verify, extract, settings, preview, and lzh (the payload as a standard LZH archive).
//
// Every command is a run_* function over its options that writes its report to out, its
// problems to err, and returns the exit status, so that tests drive them without a command
// line:
//   0  everything sound
//   1  damage, a malformed payload, a refused or failed write, an unreadable file
//   2  bad usage (also what the command line parser gives for unknown options)
#pragma once

#include <ostream>
#include <string>
#include <vector>

#include "tools/build.h"

namespace CLI {
class App;
}

constexpr int exit_sound = 0;
constexpr int exit_damaged = 1;
constexpr int exit_usage = 2;

// Registers list, verify, extract, settings, preview and lzh as subcommands of app. A command
// that fails throws CLI::RuntimeError with its exit status.
void add_inspect_commands(CLI::App& app);

struct ListOptions {
    std::string installer;
    bool json = false;
};
int run_list(const ListOptions& options, std::ostream& out, std::ostream& err);

// With json, verify, extract and settings print one report object instead of their text (the
// manual page gives its shape); their problems still go to err as well. Quiet leaves out the
// progress bar and the summary or "wrote" lines, never a problem.
struct VerifyOptions {
    std::string installer;
    bool progress = false; // a progress bar on err (the command sets it when err is a terminal)
    bool quiet = false;
    bool json = false;
};
int run_verify(const VerifyOptions& options, std::ostream& out, std::ostream& err);

enum class ExistingFile { refuse, overwrite, skip };

struct ExtractOptions {
    std::string installer;
    std::string directory = ".";
    ExistingFile existing = ExistingFile::refuse;
    bool keep_damaged = false;
    bool verbose = false; // a line per file written or skipped
    bool quiet = false;
    bool json = false;
};
int run_extract(const ExtractOptions& options, std::ostream& out, std::ostream& err);

struct PreviewOptions {
    std::string source; // an installer or stub, IMAGE.BIN or IMAGE.ANS
    bool title = false; // the title image, also the default
    bool main = false;  // the main screen instead
    std::string png;    // non-empty: render to this PNG instead of the terminal
    int terminal = 1;   // the file descriptor the terminal preview goes to
    std::string screen; // non-empty: the screen of this name (tools/preview.h), over the two flags
};
int run_preview(const PreviewOptions& options, std::ostream& out, std::ostream& err);

// Without output: prints every field, and writes the images out as raw 4000-byte screens
// (the main image decoded) to title_image / main_image when given. With output: a copy of the
// installer with the settings changed as build would change them (config, then the command
// line; there title_image and main_image name the images to take in), the payload untouched.
struct SettingsOptions {
    std::string installer;
    std::string output;
    std::string config;
    std::string title_image, main_image;
    SettingsChoices changes; // texts, free space and flags from the command line
    bool quiet = false;
    bool json = false;
};
int run_settings(const SettingsOptions& options, std::ostream& out, std::ostream& err);

struct LzhOptions {
    std::string installer;
    std::string archive;
    int level = 2;
    bool quiet = false; // no summary line
};
int run_lzh(const LzhOptions& options, std::ostream& out, std::ostream& err);

// ---- shared by the commands ----

struct InstallerFile;
struct EntryDecode;

// Decodes every entry, only to check it, on as many threads as there are cores (at most one
// per entry and 16 in all), each with its own decoder; the results in entry order. Threads take
// the next entry as they become free, so one large entry does not hold up the small ones.
std::vector<EntryDecode> decode_entries(const InstallerFile& file);
