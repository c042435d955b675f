// The table of faults an installer meets - a full disk, targets that cannot be made, a
// destination that cannot be had, lying sizes and counts, hostile names - each with the outcome
// it must have on the run and in the companion tool. Every row also holds the rule of every
// fault: nothing outside the destination, and never the completion box over an entry that was
// not written whole.
//
// Rows that live elsewhere:
//   the installer cut at every region        test_truncation.cpp (Truncation.*)
//   one bit flipped in every region          test_bit_flips.cpp (BitFlips.*)
//   a destination on a missing drive, then a good one: the message and the question again
//                                            tests/scenarios
//                                            (RunTest.InvalidDestinationThenAGoodOne)
//   SIGHUP and SIGTERM in the middle of a file, on a real terminal
//                                            tmux/test_signals_mid_file.cpp
#include <fcntl.h>
#include <grp.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <functional>

#include "payload/settings.h"
#include "tests/faults/faults.h"
#include "tools/inspect.h"

namespace {

using namespace faults;

constexpr int drive_c = 2;
const std::string destination_message = "Error: Invalid drive/directory.";

enum class Run {
    damaged,   // the warning box and the damage lines
    installed, // every entry whole and the completion box: the fault is only shown
    refused,   // the destination is refused with a message; Esc then ends, nothing written
};

struct Row {
    const char* fault;
    std::function<Bytes()> file; // the installer
    void (*inject)();            // on the double before the run, or nullptr
    Run run;
    std::vector<const char*> whole;   // entries the run must still have installed whole
    int verify;                       // verify's status over the same file
    const char* verify_says;          // a part of what verify says on err, or nullptr
    int extract;                      // extract's status (every entry written, as verify says)
    std::vector<const char*> written; // what extract writes (whole), exactly
    std::size_t stray = 0;            // refused: files outside the destination (in its way)
};

// The sample's entries with a change, in a fresh installer.
Bytes changed(const std::function<void(std::vector<TestEntry>&)>& change, int count = -1) {
    std::vector<TestEntry> entries = sample_installer().entries;
    change(entries);
    return make_installer(fake_stub(1024), entries, count);
}

Bytes sample_file() {
    return sample_installer().file;
}

Bytes first_named(const char* name) {
    return changed([name](std::vector<TestEntry>& e) { e[0].name = name; });
}

std::string in_destination(const std::string& name) {
    return double_host_path(drive_c, "SFXDEMO\\" + name);
}

void disk_full_in_first() {
    double_limit_total_writes(10000);
}
void disk_full_in_second() {
    double_limit_total_writes(20000 + 3000);
}
// A disk that says it has room for what the headers say, yet takes 1 MiB of each file.
void files_stop_at_1_mib() {
    double_set_free_bytes(drive_c, std::int64_t{8} << 30);
    double_limit_file_writes(std::int64_t{1} << 20);
}
void directory_at_first() {
    ASSERT_EQ(mkdir(double_host_path(drive_c, "SFXDEMO").c_str(), 0755), 0);
    ASSERT_EQ(mkdir(in_destination("FIRST.TXT").c_str(), 0755), 0);
}
void first_create_fails() {
    double_fail_create(1);
}
void file_at_destination() {
    write_host_file(double_host_path(drive_c, "SFXDEMO"), "not a directory");
}
// A name no test machine has at its root: the installer must never make it.
const char* const escape_path = "/SFXKIT-ESCAPED";
void host_path_destination() {
    std::strcpy(setting_text(SettingsText::destination), escape_path);
}
void relative_destination() {
    std::strcpy(setting_text(SettingsText::destination), "SFXDEMO");
}

// Enter at the question, a key for the message, Esc at the question asked again.
const std::vector<DoubleKey> refused_keys = {double_key_enter, {'x', 0x2D}, double_key_esc};

class FaultTable : public PlatformTest {};

TEST_F(FaultTable, EachFaultHasItsOutcome) {
    const std::uint32_t near_4_gib = 0xFFFFFFF0u;
    const Row rows[] = {
        {"the disk fills in the middle of the first file",
         sample_file,
         disk_full_in_first,
         Run::damaged,
         {},
         exit_sound,
         nullptr,
         exit_sound,
         {"FIRST.TXT", "OVER8K.TXT"}},
        {"the disk fills in the middle of the second file",
         sample_file,
         disk_full_in_second,
         Run::damaged,
         {"FIRST.TXT"},
         exit_sound,
         nullptr,
         exit_sound,
         {"FIRST.TXT", "OVER8K.TXT"}},
        {"a directory stands where the first file goes",
         sample_file,
         directory_at_first,
         Run::damaged,
         {"OVER8K.TXT"},
         exit_sound,
         nullptr,
         exit_sound,
         {"FIRST.TXT", "OVER8K.TXT"}},
        {"the first file cannot be created (no permission)",
         sample_file,
         first_create_fails,
         Run::damaged,
         {"OVER8K.TXT"},
         exit_sound,
         nullptr,
         exit_sound,
         {"FIRST.TXT", "OVER8K.TXT"}},
        {"a file stands where the destination directory goes",
         sample_file,
         file_at_destination,
         Run::refused,
         {},
         exit_sound,
         nullptr,
         exit_sound,
         {"FIRST.TXT", "OVER8K.TXT"},
         1},
        {"a default destination that is a host path",
         sample_file,
         host_path_destination,
         Run::refused,
         {},
         exit_sound,
         nullptr,
         exit_sound,
         {"FIRST.TXT", "OVER8K.TXT"}},
        {"a relative default destination",
         sample_file,
         relative_destination,
         Run::installed,
         {"FIRST.TXT", "OVER8K.TXT"},
         exit_sound,
         nullptr,
         exit_sound,
         {"FIRST.TXT", "OVER8K.TXT"}},
        {"a compressed size below 4",
         [] { return changed([](auto& e) { e[0].compressed_size = 3; }); },
         nullptr,
         Run::damaged,
         {},
         exit_damaged,
         "below 4",
         exit_damaged,
         {}},
        {"a size near 4 GiB in the header and the data block",
         [=] {
             return changed([=](auto& e) {
                 e[0].header_original_size = near_4_gib;
                 e[0].block_original_size = near_4_gib;
             });
         },
         files_stop_at_1_mib,
         Run::damaged,
         {"OVER8K.TXT"},
         exit_damaged,
         "ends after",
         exit_damaged,
         {"OVER8K.TXT"}},
        // Its data block would run past the end: the run refuses it as the tool does.
        {"a compressed size near 4 GiB",
         [=] { return changed([=](auto& e) { e[0].compressed_size = near_4_gib; }); },
         nullptr,
         Run::damaged,
         {},
         exit_damaged,
         "past the end of the payload",
         exit_damaged,
         {}},
        {"the trailer counts one entry more",
         [] { return changed([](auto&) {}, 3); },
         nullptr,
         Run::damaged,
         {"FIRST.TXT", "OVER8K.TXT"},
         exit_damaged,
         "the trailer counts 3 entries",
         exit_damaged,
         {"FIRST.TXT", "OVER8K.TXT"}},
        // Nothing can be missing: the count is only shown.
        {"the trailer counts one entry less",
         [] { return changed([](auto&) {}, 1); },
         nullptr,
         Run::installed,
         {"FIRST.TXT", "OVER8K.TXT"},
         exit_sound,
         nullptr,
         exit_sound,
         {"FIRST.TXT", "OVER8K.TXT"}},
        {"a name that climbs out",
         [] { return first_named("..\\UP.TXT"); },
         nullptr,
         Run::damaged,
         {"OVER8K.TXT"},
         exit_damaged,
         "path separator",
         exit_damaged,
         {"OVER8K.TXT"}},
        {"a name that is \"..\"",
         [] { return first_named(".."); },
         nullptr,
         Run::damaged,
         {"OVER8K.TXT"},
         exit_damaged,
         "directory reference",
         exit_damaged,
         {"OVER8K.TXT"}},
        {"a name with a slash",
         [] { return first_named("SUB/X.TXT"); },
         nullptr,
         Run::damaged,
         {"OVER8K.TXT"},
         exit_damaged,
         "path separator",
         exit_damaged,
         {"OVER8K.TXT"}},
        {"a name with a drive colon",
         [] { return first_named("C:X.TXT"); },
         nullptr,
         Run::damaged,
         {"OVER8K.TXT"},
         exit_damaged,
         "drive colon",
         exit_damaged,
         {"OVER8K.TXT"}},
        {"a name with a control code",
         [] { return first_named("X\x07Y.TXT"); },
         nullptr,
         Run::damaged,
         {"OVER8K.TXT"},
         exit_damaged,
         "control byte",
         exit_damaged,
         {"OVER8K.TXT"}},
        {"a name with an escape code",
         [] { return first_named("\x1B[2J.TXT"); },
         nullptr,
         Run::damaged,
         {"OVER8K.TXT"},
         exit_damaged,
         "control byte",
         exit_damaged,
         {"OVER8K.TXT"}},
    };
    const SampleInstaller& s = sample_installer();
    for (const Row& row : rows) {
        SCOPED_TRACE(row.fault);
        const Bytes file = row.file();
        RunSetup setup;
        setup.inject = row.inject;
        if (row.run == Run::refused) setup.keys = refused_keys;
        RunOutcome run = run_installer_file(file, setup);
        switch (row.run) {
        case Run::damaged:
            expect_sound_or_damaged(run, s.entries);
            expect_damaged(run);
            break;
        case Run::installed:
            expect_installed(run, s.entries);
            break;
        case Run::refused:
            EXPECT_FALSE(run.completion);
            EXPECT_FALSE(run.warning);
            EXPECT_TRUE(run.files.empty());
            EXPECT_NE(run.screens.find(destination_message), std::string::npos);
            EXPECT_EQ(run.stray.size(), row.stray);
            EXPECT_EQ(double_keys_left(), 0u);
            break;
        }
        for (const char* name : row.whole) {
            const TestEntry& e = std::string(name) == "FIRST.TXT" ? s.entries[0] : s.entries[1];
            EXPECT_EQ(run.files[name], as_string(e.data)) << name << " not whole";
        }

        ToolOutcome tool = check_with_tool(file);
        EXPECT_EQ(tool.verify_status, row.verify) << tool.verify_err;
        if (row.verify_says != nullptr) {
            EXPECT_NE(tool.verify_err.find(row.verify_says), std::string::npos) << tool.verify_err;
        }
        EXPECT_EQ(tool.extract_status, row.extract) << tool.extract_err;
        std::vector<std::string> written;
        for (const auto& [name, bytes] : tool.extracted) {
            written.push_back(name);
            const TestEntry& e = name == "FIRST.TXT" ? s.entries[0] : s.entries[1];
            EXPECT_EQ(bytes, as_string(e.data)) << "extract left a damaged " << name;
        }
        EXPECT_EQ(written, std::vector<std::string>(row.written.begin(), row.written.end()));
    }
    struct stat escaped;
    bool made = lstat(escape_path, &escaped) == 0;
    EXPECT_FALSE(made) << "the installer made " << escape_path;
    if (made) rmdir(escape_path);
}

// What may stand at a target's name besides a plain file: each counts as an existing file for
// the question, and writing replaces the name itself, never what it leads to.
struct AtTarget {
    const char* what;
    const char* host_name; // in the destination, for the entry FIRST.TXT
    void (*make)(const std::string& host);
};

const std::string victim_text = "the victim's own bytes";
std::string victim() {
    return double_host_path(drive_c, "VICTIM.TXT"); // outside the destination
}
std::string dangling_target() {
    return double_host_path(drive_c, "NEW.TXT");
}

TEST_F(FaultTable, TargetsThatAreNoPlainFilesAreReplacedNotFollowed) {
    static const AtTarget cases[] = {
        {"a link to a file outside", "FIRST.TXT",
         [](const std::string& host) { ASSERT_EQ(symlink(victim().c_str(), host.c_str()), 0); }},
        {"a link spelled in small letters", "first.txt",
         [](const std::string& host) { ASSERT_EQ(symlink(victim().c_str(), host.c_str()), 0); }},
        {"a dangling link", "FIRST.TXT",
         [](const std::string& host) {
             ASSERT_EQ(symlink(dangling_target().c_str(), host.c_str()), 0);
         }},
        {"a second name of a file outside", "FIRST.TXT",
         [](const std::string& host) { ASSERT_EQ(link(victim().c_str(), host.c_str()), 0); }},
        {"a FIFO", "FIRST.TXT",
         [](const std::string& host) { ASSERT_EQ(mkfifo(host.c_str(), 0644), 0); }},
    };
    static const AtTarget* current = nullptr;
    const SampleInstaller& s = sample_installer();
    for (bool ask : {false, true}) {
        for (const AtTarget& c : cases) {
            SCOPED_TRACE(std::string(c.what) + (ask ? ", asked" : ", silent"));
            current = &c;
            RunSetup setup;
            setup.overwrite_silently = !ask;
            setup.inject = [] {
                write_host_file(victim(), victim_text);
                ASSERT_EQ(mkdir(double_host_path(drive_c, "SFXDEMO").c_str(), 0755), 0);
                const std::string host = in_destination(current->host_name);
                current->make(host);
            };
            // A FIFO opened as a file blocks for good (and so would reading one left behind):
            // the alarm ends the program instead.
            alarm(60);
            RunOutcome run = run_installer_file(s.file, setup);
            alarm(0);
            EXPECT_EQ(run.screens.find("This file exists already") != std::string::npos, ask);
            EXPECT_TRUE(run.completion);
            EXPECT_EQ(run.files[c.host_name], as_string(s.entries[0].data));
            EXPECT_EQ(run.files.size(), 2u); // no second spelling beside it
            struct stat info;
            ASSERT_EQ(lstat(in_destination(c.host_name).c_str(), &info), 0);
            EXPECT_TRUE(S_ISREG(info.st_mode));
            EXPECT_EQ(info.st_nlink, 1u);
            EXPECT_EQ(run.stray, std::vector<std::string>{victim()});
            EXPECT_EQ(read_host_file(victim()), victim_text);
        }
    }
}

// Skipping a link keeps it, and what it leads to keeps its bytes and its date: the date of an
// entry goes only to a file that is really there.
TEST_F(FaultTable, ASkippedLinkLeavesItsTargetAlone) {
    RunSetup setup;
    setup.overwrite_silently = false;
    setup.keys = {double_key_enter, {'N', 0x31}, {'x', 0x2D}}; // the last closes the box
    setup.inject = [] {
        write_host_file(victim(), victim_text);
        struct timespec old[2] = {{1000000000, 0}, {1000000000, 0}};
        ASSERT_EQ(utimensat(AT_FDCWD, victim().c_str(), old, 0), 0);
        ASSERT_EQ(mkdir(double_host_path(drive_c, "SFXDEMO").c_str(), 0755), 0);
        ASSERT_EQ(symlink(victim().c_str(), in_destination("FIRST.TXT").c_str()), 0);
    };
    RunOutcome run = run_installer_file(sample_installer().file, setup);
    EXPECT_TRUE(run.completion);
    struct stat info;
    ASSERT_EQ(lstat(in_destination("FIRST.TXT").c_str(), &info), 0);
    EXPECT_TRUE(S_ISLNK(info.st_mode));
    ASSERT_EQ(stat(victim().c_str(), &info), 0);
    EXPECT_EQ(info.st_mtime, 1000000000);
    EXPECT_EQ(read_host_file(victim()), victim_text);
}

// A destination directory the user may not write to: every create fails, so every entry is
// damaged and nothing is written. Root writes anywhere, so as root the run happens in a child
// that has given up root for the unprivileged "nobody" (uid and gid 65534).
bool read_only_destination_is_damage(const SampleInstaller& s) {
    RunSetup setup;
    setup.inject = [] {
        const std::string dir = double_host_path(drive_c, "SFXDEMO");
        ASSERT_EQ(mkdir(dir.c_str(), 0555), 0);
    };
    RunOutcome run = run_installer_file(s.file, setup);
    chmod(double_host_path(drive_c, "SFXDEMO").c_str(), 0755); // so the reset can remove it
    expect_damaged(run);
    EXPECT_TRUE(run.files.empty());
    return !run.completion && run.warning && run.files.empty() && run.stray.empty();
}

TEST_F(FaultTable, AReadOnlyDestinationIsDamageNotCompletion) {
    const SampleInstaller& s = sample_installer(); // read while the fixtures can be read
    if (geteuid() != 0) {
        read_only_destination_is_damage(s);
        return;
    }
    std::fflush(nullptr);
    pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        bool dropped = setgroups(0, nullptr) == 0 && setgid(65534) == 0 && setuid(65534) == 0;
        if (!dropped) _exit(2);
        platform_reset(); // drives of its own, made as the unprivileged user
        _exit(read_only_destination_is_damage(s) ? 0 : 1);
    }
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_NE(WEXITSTATUS(status), 2) << "the child could not give up root";
    EXPECT_EQ(WEXITSTATUS(status), 0) << "a read-only destination was not damage";
}

} // namespace
