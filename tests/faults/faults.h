// Fault injection: what a damaged download, a full disk or a hostile file does to a whole
// installer run on the test double and to the companion tool's list, verify and extract.
//
// Data model:
//   SampleInstaller  a sound installer of two entries (one literal-coded, one from the
//                    independent archiver) behind a 1024-byte stand-in stub, with the offsets
//                    of every region of its layout, so that a case can cut or flip exactly
//                    there.
//   RunOutcome       what a run left: whether it found its payload, whether the completion or
//                    the warning box waited for a key, the files written below the
//                    destination (path below it -> contents), the folders there with their
//                    modes and dates, and every file it left anywhere else on the double's drives
//                    (which must be none).
// The one rule every case checks (expect_sound_or_damaged): the completion box only when every
// entry lies in the destination whole, and nothing written outside the destination.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "platform/double/test_double.h"
#include "tests/support/payload_builder.h"
#include "tests/support/test_support.h"

namespace faults {

struct Region {
    const char* name;
    std::size_t begin, end; // file offsets, end exclusive
};

struct SampleInstaller {
    Bytes file;
    std::vector<TestEntry> entries;
    std::vector<Region> regions; // in file order, covering the whole file
    // Where region `name` begins (fails the test when there is none).
    std::size_t at(const std::string& name) const;
};

const SampleInstaller& sample_installer();

struct RunOutcome {
    bool no_data = false;
    bool completion = false;
    bool warning = false;
    std::string console;
    std::string screens; // the screen (screen_text) at every wait for a key, one after another
    std::map<std::string, std::string> files; // in the destination, by host path below it
    std::vector<std::string> folders;         // below the destination: "PATH mode 755, modified T"
    std::vector<std::string> stray;           // host paths outside the destination
};

struct RunSetup {
    bool stop_on_damage = false;
    bool overwrite_silently = true;
    void (*inject)() = nullptr;  // called after the reset, before the run
    std::vector<DoubleKey> keys; // after the title's key; empty: Enter, then Y to everything
};

// Runs the installer file on a freshly reset double with the shipped settings (flags as
// given): a key at the title, then the setup's keys or Enter at the destination, Y to every
// question and a key to close the box. The destination is C:\SFXDEMO.
RunOutcome run_installer_file(const Bytes& file, const RunSetup& setup = {});

// The rule of every fault: no stray files, and the completion box only over every entry whole,
// under its own name or (may_change: a damaged name that is still a plain one) under some name.
enum class Names { kept, may_change };
void expect_sound_or_damaged(const RunOutcome& outcome, const std::vector<TestEntry>& entries,
                             Names names = Names::kept);
// The destination holds every entry, whole, and the run showed the completion box.
void expect_installed(const RunOutcome& outcome, const std::vector<TestEntry>& entries);
// The run showed the warning box and the damage lines, and no completion box.
void expect_damaged(const RunOutcome& outcome);

// The companion tool over the same file: exit statuses of verify and extract (into a fresh
// directory, no keep-damaged), what extract left in its directory, and what both said on err.
struct ToolOutcome {
    int verify_status = -1, extract_status = -1;
    std::string verify_err, extract_err;
    std::map<std::string, std::string> extracted; // by path below the directory
    std::vector<std::string> folders;             // below the directory, as the run's are
};
ToolOutcome check_with_tool(const Bytes& file);

std::string as_string(const Bytes& bytes);

} // namespace faults
