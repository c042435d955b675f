// The installer's command line on the real stub, with no terminal at all: standard input from
// /dev/null, standard output and error to files, the directory it was started in as its own.
#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <csignal>
#include <cstdlib>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <string>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

#include "payload/format.h"
#include "payload/settings.h"
#include "platform/dos_time.h"
#include "tests/e2e/installer_pane.h"
#include "tests/e2e/tmux_pane.h"
#include "tests/support/payload_builder.h"
#include "tests/support/test_support.h"

namespace {

const char usage_line[] = "usage: SETUP.EXE [--help | --version | --list | --check | --target DIR "
                          "[--overwrite | --skip-existing] [--quiet]]\n";

struct Outcome {
    int status = -1;   // the exit status, or 128 and the signal that ended the run
    bool core = false; // the run ended by a signal that dumps core
    std::string out, err;
};

// Starts dir/SETUP.EXE with the arguments, from dir, in the zone Europe/Berlin, umask 022,
// with the signal ignored (0: none) as nohup would; standard error is a file, or with
// error_unread a pipe whose reading end is closed already (SIGPIPE at its default).
pid_t start_setup(const std::string& dir, const std::vector<std::string>& arguments,
                  int ignored = 0, bool error_unread = false) {
    std::string out_path = dir + "/.out", err_path = dir + "/.err";
    pid_t pid = fork();
    if (pid == 0) {
        int in = open("/dev/null", O_RDONLY);
        int out = open(out_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        int err = open(err_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        int unread[2];
        if (error_unread && pipe(unread) == 0) {
            close(unread[0]);
            err = unread[1];
            signal(SIGPIPE, SIG_DFL);
        }
        if (in < 0 || out < 0 || err < 0 || chdir(dir.c_str()) != 0) _exit(99);
        dup2(in, 0);
        dup2(out, 1);
        dup2(err, 2);
        setsid(); // no controlling terminal either
        setenv("TZ", "Europe/Berlin", 1);
        umask(022);
        if (ignored) signal(ignored, SIG_IGN);
        std::vector<char*> argv{const_cast<char*>("./SETUP.EXE")};
        for (const std::string& a : arguments) argv.push_back(const_cast<char*>(a.c_str()));
        argv.push_back(nullptr);
        execv("./SETUP.EXE", argv.data());
        _exit(98);
    }
    return pid;
}

Outcome finish_setup(const std::string& dir, pid_t pid) {
    std::string out_path = dir + "/.out", err_path = dir + "/.err";
    Outcome o;
    int status = 0;
    if (pid > 0 && waitpid(pid, &status, 0) == pid) {
        if (WIFEXITED(status)) o.status = WEXITSTATUS(status);
        if (WIFSIGNALED(status)) o.status = 128 + WTERMSIG(status);
        o.core = WIFSIGNALED(status) && WCOREDUMP(status);
    }
    o.out = read_host_file(out_path);
    o.err = read_host_file(err_path);
    unlink(out_path.c_str());
    unlink(err_path.c_str());
    return o;
}

Outcome run_setup(const std::string& dir, const std::vector<std::string>& arguments) {
    return finish_setup(dir, start_setup(dir, arguments));
}

Bytes text_bytes(const std::string& s) {
    return Bytes(s.begin(), s.end());
}

// The stub of this build with its flags and required free space set.
Bytes stub_with(bool overwrite_silently, std::int32_t required_free = 0) {
    Bytes stub = built_stub_with(overwrite_silently, true);
    auto at =
        std::search(stub.begin(), stub.end(), settings_tag, settings_tag + settings_tag_bytes);
    std::size_t free_at = std::size_t(at - stub.begin()) + settings_free_bytes_at;
    for (int i = 0; i < 4; ++i)
        stub[free_at + std::size_t(i)] = std::uint8_t(required_free >> 8 * i);
    return stub;
}

// The stub with no contact text: its damage warning names nobody to write to.
Bytes without_contact(Bytes stub) {
    auto at =
        std::search(stub.begin(), stub.end(), settings_tag, settings_tag + settings_tag_bytes);
    // Each text's reference: its offset from the block's start, 16 bits first.
    std::size_t block = std::size_t(at - stub.begin());
    std::size_t ref = block + settings_refs_at + 4 * std::size_t(SettingsText::contact);
    stub[block + stub[ref] + std::size_t(stub[ref + 1]) * 256] = 0;
    return stub;
}

void write_setup(const std::string& dir, const Bytes& installer) {
    write_file_bytes(dir + "/SETUP.EXE", installer);
    chmod((dir + "/SETUP.EXE").c_str(), 0755);
}

time_t modified(const std::string& path) {
    struct stat st {};
    return stat(path.c_str(), &st) == 0 ? st.st_mtime : -1;
}

unsigned permissions(const std::string& path) {
    struct stat st {};
    return stat(path.c_str(), &st) == 0 ? st.st_mode & 0777 : 01000;
}

time_t local_stamp(const TestEntry& e) {
    ZoneScope zone("Europe/Berlin");
    return time_t(dos_stamp_to_time(e.time, e.date));
}

// Two small entries and a longer third one, whose data a flipped bit can reach.
std::vector<TestEntry> three_entries() {
    TestEntry a("A.TXT", text_bytes("alpha\r\n"), dos_words_time(9, 30, 42),
                dos_words_date(2021, 6, 15));
    TestEntry b("B.TXT", text_bytes("bravo\r\n"), dos_words_time(23, 59, 58),
                dos_words_date(1999, 12, 31));
    TestEntry c("C.TXT", text_bytes(std::string(300, 'c')));
    return {a, b, c};
}

std::string list_line(const TestEntry& e, const char* stamp) {
    char text[80];
    std::snprintf(text, sizeof text, "%-13s%11zu  %s  %04X\n", e.name.c_str(), e.data.size(), stamp,
                  reference_crc16(e.data));
    return text;
}

class InstallerCommandLine : public ::testing::Test {
  protected:
    TempDir dir;
};

// ---- usage ----

// What the tool says of itself, "sfxkit 0.1.0", with the stub's name: the stub's version line.
std::string tool_version_as_the_stubs() {
    std::string text;
    if (FILE* tool = popen(SFX_SFXKIT_PATH " --version", "r")) {
        char buffer[128];
        while (std::fgets(buffer, sizeof buffer, tool)) text += buffer;
        pclose(tool);
    }
    return text.rfind("sfxkit ", 0) == 0 ? "sfxstub " + text.substr(7) : "tool said: " + text;
}

TEST_F(InstallerCommandLine, HelpVersionAndBadUsage) {
    write_setup(dir.path, make_installer(stub_with(true), three_entries()));
    const std::string version = tool_version_as_the_stubs();
    ASSERT_EQ(version.rfind("sfxstub 0.", 0), 0u) << version;
    Outcome help = run_setup(dir.path, {"--help"});
    EXPECT_EQ(help.status, 0);
    EXPECT_EQ(help.out.rfind(usage_line, 0), 0u) << help.out;
    for (const char* option :
         {"--list", "--check", "--target DIR", "--overwrite", "--quiet", "3 Esc", "130 ^C"})
        EXPECT_NE(help.out.find(option), std::string::npos) << option;
    // The help ends with the version line.
    EXPECT_EQ(help.out.substr(help.out.size() - std::min(help.out.size(), version.size())),
              version);
    EXPECT_EQ(help.err, "");
    struct Same {
        std::vector<std::string> arguments;
        std::string out;
    } same[] = {
        {{"-h"}, help.out},
        {{"--version"}, version},
    };
    for (const Same& c : same) {
        SCOPED_TRACE(c.arguments.front());
        Outcome o = run_setup(dir.path, c.arguments);
        EXPECT_EQ(o.status, 0);
        EXPECT_EQ(o.out, c.out);
        EXPECT_EQ(o.err, "");
    }

    const std::string no_directory = "SETUP.EXE: --target needs a directory\n";
    struct Case {
        std::vector<std::string> arguments;
        std::string problem; // the line before the usage line, if any
    } cases[] = {
        {{"--nope"}, "SETUP.EXE: unknown argument: --nope\n"},
        {{""}, "SETUP.EXE: unknown argument: \n"},
        {{"--help=x"}, "SETUP.EXE: unknown argument: --help=x\n"},
        {{"--targetx"}, "SETUP.EXE: unknown argument: --targetx\n"},
        {{"-H"}, "SETUP.EXE: unknown argument: -H\n"},
        {{"--list", "--check"}, ""},
        {{"--version", "--help"}, ""},
        {{"--quiet"}, ""},
        {{"--target"}, no_directory},
        {{"--target", ""}, no_directory},
        {{"--target="}, no_directory},
        {{"--quiet", "--target"}, no_directory},
        {{"--target", "x", "--overwrite", "--skip-existing"}, ""},
        {{"--target=x", "--overwrite", "--skip-existing"}, ""},
        {{"--list", "--quiet"}, ""},
        {{"--check", "--overwrite"}, ""},
        {{"--target", "x", "--list"}, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.arguments.front() + " ...");
        Outcome o = run_setup(dir.path, c.arguments);
        EXPECT_EQ(o.status, 2);
        EXPECT_EQ(o.out, "");
        EXPECT_EQ(o.err, c.problem + usage_line);
    }
    EXPECT_FALSE(host_dir_exists(dir / "x"));
}

// Without arguments and without a terminal the run shows nothing, writes nothing and says how
// to install without one.
TEST_F(InstallerCommandLine, NoArgumentsAndNoTerminal) {
    write_setup(dir.path, make_installer(stub_with(true), three_entries()));
    Outcome o = run_setup(dir.path, {});
    EXPECT_EQ(o.status, 2);
    EXPECT_EQ(o.out, "");
    EXPECT_NE(o.err.find("SETUP.EXE: without a terminal, use --target DIR"), std::string::npos)
        << o.err;
    EXPECT_FALSE(host_dir_exists(dir / "SFXDEMO"));
}

// ---- list and check ----

TEST_F(InstallerCommandLine, ListAndCheckASoundInstaller) {
    std::vector<TestEntry> entries = three_entries();
    write_setup(dir.path, make_installer(stub_with(true), entries));
    Outcome list = run_setup(dir.path, {"--list"});
    EXPECT_EQ(list.status, 0);
    EXPECT_EQ(list.out, list_line(entries[0], "2021-06-15 09:30:42") +
                            list_line(entries[1], "1999-12-31 23:59:58") +
                            list_line(entries[2], "2021-06-15 09:30:42") + "3 files, 314 bytes\n");
    EXPECT_EQ(list.err, "");
    Outcome check = run_setup(dir.path, {"--check"});
    EXPECT_EQ(check.status, 0);
    EXPECT_EQ(check.out, "3 files, all sound\n");
    EXPECT_EQ(check.err, "");
}

TEST_F(InstallerCommandLine, MalformedAndDamagedInstallers) {
    std::vector<TestEntry> entries = three_entries();
    Bytes sound = make_installer(stub_with(true), entries);
    Bytes flipped = sound;
    flipped[flipped.size() - 2 - 100] ^= 0x10; // inside the third entry's literal codes
    Bytes cut = sound;
    cut.resize(cut.size() - 20);
    // The size copy says far more than the header: decoding stops a chunk past the header's.
    TestEntry lying("D.TXT", text_bytes("delta"));
    lying.block_original_size = 100000;
    std::vector<TestEntry> with_lying = entries;
    with_lying.push_back(lying);
    TestEntry escaping("..", text_bytes("x"));
    struct Case {
        const char* what;
        Bytes installer;
        const char* list_problem;  // nullptr: --list is sound
        const char* check_problem; // what --check names
        const char* check_total;
    } cases[] = {
        {"a flipped bit", flipped, nullptr,
         "entry 3 (C.TXT): damaged: its CRC-16 or size is not its header's",
         "3 files, 1 damaged\n"},
        {"a size copy that lies", make_installer(stub_with(true), with_lying), nullptr,
         "entry 4 (D.TXT): damaged: its CRC-16 or size is not its header's",
         "4 files, 1 damaged\n"},
        {"a name the run refuses", make_installer(stub_with(true), {entries[0], escaping}), nullptr,
         "entry 2 (..): refused: not a DOS 8.3 file name", "2 files, 1 damaged\n"},
        {"a file cut short", cut, "entry 3 (C.TXT): malformed payload: its data block is cut short",
         "entry 3 (C.TXT): malformed payload", "3 files, 0 damaged, payload malformed\n"},
        {"a count that disagrees", make_installer(stub_with(true), entries, 5),
         "malformed payload: the entry count says 5", "the entry count says 5",
         "3 files, 0 damaged, payload malformed\n"},
        {"no payload", stub_with(true), "Error: SFX has no data!", "Error: SFX has no data!", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        write_setup(dir.path, c.installer);
        Outcome list = run_setup(dir.path, {"--list"});
        if (c.list_problem) {
            EXPECT_EQ(list.status, 1);
            EXPECT_NE(list.err.find(std::string("SETUP.EXE: ") + c.list_problem), std::string::npos)
                << list.err;
        } else {
            EXPECT_EQ(list.status, 0) << list.err;
            EXPECT_EQ(list.err, "");
        }
        Outcome check = run_setup(dir.path, {"--check"});
        EXPECT_EQ(check.status, 1);
        EXPECT_NE(check.err.find(c.check_problem), std::string::npos) << check.err;
        EXPECT_EQ(check.out, c.check_total);
    }
}

// ---- target ----

TEST_F(InstallerCommandLine, InstallIntoAFreshDirectory) {
    std::vector<TestEntry> entries = three_entries();
    entries[2].mode = entry_mode_present | 0775; // the others have none: 0666 less the umask
    write_setup(dir.path, make_installer(stub_with(false), entries));
    struct Case {
        std::vector<std::string> arguments;
        std::string directory; // as the files land there
        std::string out;
    } cases[] = {
        {{"--target", "new/deep/dir"},
         dir / "new/deep/dir",
         "A.TXT\nB.TXT\nC.TXT\n3 files installed in new/deep/dir\n"},
        {{"--quiet", "--target", dir / "abs"},
         dir / "abs",
         "3 files installed in " + (dir / "abs") + "\n"},
        {{"--target=joined/dir=x", "--quiet"},
         dir / "joined/dir=x",
         "3 files installed in joined/dir=x\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.directory);
        Outcome o = run_setup(dir.path, c.arguments);
        EXPECT_EQ(o.status, 0) << o.err;
        EXPECT_EQ(o.out, c.out);
        EXPECT_EQ(o.err, "");
        for (const TestEntry& e : entries) {
            EXPECT_EQ(read_file_bytes(c.directory + "/" + e.name), e.data) << e.name;
            EXPECT_EQ(modified(c.directory + "/" + e.name), local_stamp(e)) << e.name;
            EXPECT_EQ(permissions(c.directory + "/" + e.name), e.mode ? 0755u : 0644u) << e.name;
        }
    }
}

// The tree on the real stub: --list and --target name each entry by its long path (a folder's
// with its slash), --check judges every entry, and --target writes the tree as the run does.
TEST_F(InstallerCommandLine, ListCheckAndInstallATree) {
    std::vector<SampleTreeFile> files;
    std::vector<SampleTreeFolder> folders;
    write_setup(dir.path, make_installer(stub_with(false), sample_tree(&files, &folders)));
    Outcome list = run_setup(dir.path, {"--list"});
    EXPECT_EQ(list.status, 0) << list.err;
    for (const SampleTreeFolder& f : folders)
        EXPECT_NE(list.out.find("\n" + f.long_path + "/ "), std::string::npos) << list.out;
    for (const SampleTreeFile& f : files)
        EXPECT_NE(list.out.find(f.long_path + " "), std::string::npos) << list.out;
    Outcome check = run_setup(dir.path, {"--check"});
    EXPECT_EQ(check.status, 0) << check.err;
    EXPECT_EQ(check.out, "13 files, all sound\n");
    EXPECT_EQ(check.err, "");
    Outcome target = run_setup(dir.path, {"--target", "t"});
    EXPECT_EQ(target.status, 0) << target.err;
    EXPECT_EQ(target.err, "");
    EXPECT_NE(target.out.find("\nbin/run.sh\n"), std::string::npos) << target.out;
    EXPECT_NE(target.out.find("13 files installed in t\n"), std::string::npos) << target.out;
    expect_sample_tree_installed(dir / "t");
}

// What `sfxkit build DIR` makes of a program's folder, without --short-names, installs that
// folder under its own names, the script beside its sibling.
TEST_F(InstallerCommandLine, AFolderBuiltBySfxkitInstallsWithItsNames) {
    write_host_file(dir / "prog/bin/run.sh",
                    "#!/bin/sh\ncd \"$(dirname \"$0\")\" && exec ./hello\n");
    write_host_file(dir / "prog/bin/hello", "#!/bin/sh\necho hello\n");
    write_host_file(dir / "prog/share/doc/Read Me.txt", "read me\n");
    write_host_file(dir / "prog/share/doc/read me too.txt", "me too\n");
    std::filesystem::create_directories(dir / "prog/share/empty");
    chmod((dir / "prog/bin/run.sh").c_str(), 0755);
    chmod((dir / "prog/bin/hello").c_str(), 0755);
    std::filesystem::create_directories(dir / "run");
    int status;
    const std::string built =
        run_program({SFX_SFXKIT_PATH, "build", "-q", "--stub", SFX_STUB_PATH, "--overwrite", "-o",
                     dir / "run/SETUP.EXE", dir / "prog"},
                    &status);
    ASSERT_EQ(status, 0) << built;
    Outcome o = run_setup(dir / "run", {"--target", "t", "--quiet"});
    EXPECT_EQ(o.status, 0) << o.err;
    const std::string t = dir / "run/t";
    EXPECT_EQ(names_in(t), (std::vector<std::string>{"bin", "share"}));
    EXPECT_EQ(names_in(t + "/share"), (std::vector<std::string>{"doc", "empty"}));
    EXPECT_EQ(names_in(t + "/share/doc"),
              (std::vector<std::string>{"Read Me.txt", "read me too.txt"}));
    EXPECT_EQ(read_host_file(t + "/share/doc/read me too.txt"), "me too\n");
    EXPECT_EQ(run_program({t + "/bin/run.sh"}, &status), "hello\n");
    EXPECT_EQ(status, 0);
}

TEST_F(InstallerCommandLine, InstallOverExistingFiles) {
    std::vector<TestEntry> entries = three_entries();
    struct Case {
        const char* what;
        bool overwrite_silently;
        std::vector<std::string> options;
        int status;
        bool replaced; // A.TXT, which stood there before
        bool others_written;
        const char* out;
        const char* err; // a part of it: the file that stands there is named where its
                         // letters differ from the entry's
    } cases[] = {
        {"an installer that would ask",
         false,
         {},
         1,
         false,
         false,
         "",
         "SETUP.EXE: A.TXT exists: use --overwrite or --skip-existing"},
        {"--overwrite",
         false,
         {"--overwrite"},
         0,
         true,
         true,
         "A.TXT\nB.TXT\nC.TXT\n3 files installed in out\n",
         "SETUP.EXE: a.txt stands where A.TXT goes: replaced\n"},
        {"--skip-existing",
         false,
         {"--skip-existing"},
         0,
         false,
         true,
         "kept A.TXT\nB.TXT\nC.TXT\n3 files: 2 installed, 1 kept in out\n",
         "SETUP.EXE: a.txt stands where A.TXT goes: kept\n"},
        {"settings that overwrite without asking",
         true,
         {},
         0,
         true,
         true,
         "A.TXT\nB.TXT\nC.TXT\n3 files installed in out\n",
         "SETUP.EXE: a.txt stands where A.TXT goes: replaced\n"},
        {"settings that overwrite, and --skip-existing",
         true,
         {"--skip-existing"},
         0,
         false,
         true,
         "kept A.TXT\nB.TXT\nC.TXT\n3 files: 2 installed, 1 kept in out\n",
         "SETUP.EXE: a.txt stands where A.TXT goes: kept\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        TempDir run_dir;
        write_setup(run_dir.path, make_installer(stub_with(c.overwrite_silently), entries));
        ASSERT_EQ(mkdir((run_dir / "out").c_str(), 0755), 0);
        write_host_file(run_dir / "out/a.txt", "old"); // DOS names match whatever their case
        std::vector<std::string> arguments = {"--target", "out"};
        arguments.insert(arguments.end(), c.options.begin(), c.options.end());
        Outcome o = run_setup(run_dir.path, arguments);
        EXPECT_EQ(o.status, c.status);
        EXPECT_EQ(o.out, c.out);
        EXPECT_NE(o.err.find(c.err), std::string::npos) << o.err;
        EXPECT_EQ(read_host_file(run_dir / "out/a.txt"),
                  c.replaced ? std::string("alpha\r\n") : std::string("old"));
        EXPECT_EQ(host_file_exists(run_dir / "out/B.TXT"), c.others_written);
        EXPECT_FALSE(host_file_exists(run_dir / "out/A.TXT")) << "a second file beside the first";
    }
}

// Damage, refusals and a lack of room: what is sound is written, the status says the rest, and
// the contact text follows where the installer has one.
TEST_F(InstallerCommandLine, InstallProblems) {
    std::vector<TestEntry> entries = three_entries();
    Bytes flipped = make_installer(stub_with(true), entries);
    flipped[flipped.size() - 2 - 100] ^= 0x10;
    Bytes flipped_without_contact = make_installer(without_contact(stub_with(true)), entries);
    flipped_without_contact[flipped_without_contact.size() - 2 - 100] ^= 0x10;
    TestEntry escaping("..", text_bytes("x"));
    struct Case {
        const char* what;
        Bytes installer;
        std::string err;
        std::vector<std::string> written; // in t
        const char* out;
        std::string target = "t";
        bool contact = true; // the stub names a contact
    } cases[] = {
        {"a damaged file",
         flipped,
         "SETUP.EXE: entry 3 (C.TXT): removed: its CRC-16 or size is not its header's",
         {"A.TXT", "B.TXT"},
         "A.TXT\nB.TXT\n3 files, 1 damaged in t\n"},
        {"a damaged file, no contact",
         flipped_without_contact,
         "SETUP.EXE: entry 3 (C.TXT): removed: its CRC-16 or size is not its header's",
         {"A.TXT", "B.TXT"},
         "A.TXT\nB.TXT\n3 files, 1 damaged in t\n",
         "t",
         false},
        {"a name the run refuses",
         make_installer(stub_with(true), {entries[1], escaping}),
         "SETUP.EXE: entry 2 (..): refused: not a DOS 8.3 file name",
         {"B.TXT"},
         "B.TXT\n2 files, 1 damaged in t\n"},
        {"a file where the directory would be",
         make_installer(stub_with(true), entries),
         "SETUP.EXE: SETUP.EXE: cannot be made a directory",
         {},
         "",
         "SETUP.EXE"},
        // /proc: a directory whose file system has no room at all. What the files need is
        // counted in its blocks (a page each), above the settings' 1000 bytes.
        {"not enough room",
         make_installer(stub_with(true, 1000), entries),
         "SETUP.EXE: not enough space: 0 bytes free, " + std::to_string(3 * sysconf(_SC_PAGESIZE)) +
             " needed",
         {},
         "",
         "/proc"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        TempDir run_dir;
        write_setup(run_dir.path, c.installer);
        Outcome o = run_setup(run_dir.path, {"--target", c.target});
        EXPECT_EQ(o.status, 1);
        EXPECT_EQ(o.out, c.out);
        EXPECT_EQ(o.err.rfind(c.err, 0), 0u) << o.err;
        EXPECT_EQ(names_in(run_dir / "t"), c.written);
        if (*c.out) {
            EXPECT_EQ(o.err.find("please contact the authors at: The sfxkit team") !=
                          std::string::npos,
                      c.contact)
                << o.err;
            EXPECT_EQ(o.err.find("contact") != std::string::npos, c.contact) << o.err;
        }
    }
}

// ---- names twice, counts, sizes ----

// A later entry of an earlier one's name is the same file: every mode warns of it, none calls it
// damage; an install writes it over the earlier one's, keeps the earlier one's with
// --skip-existing, and, with nobody to ask and settings that say to ask, refuses before writing.
TEST_F(InstallerCommandLine, ANameTwiceIsWarnedOfAndWrittenOver) {
    std::vector<TestEntry> entries = three_entries();
    TestEntry again("b.txt", text_bytes("again"));
    const std::string warning = "SETUP.EXE: entry 4 (b.txt): warning: the same file as entry 2\n";
    const struct {
        bool silently;
        std::vector<std::string> arguments;
        int status;
        const char* out;
        std::string err;
        const char* b_holds; // nullptr: no B.TXT
    } cases[] = {
        {true, {"--list"}, 0, nullptr, warning, nullptr},
        {true, {"--check"}, 0, "4 files, all sound\n", warning, nullptr},
        {true,
         {"--target", "t"},
         0,
         "A.TXT\nB.TXT\nC.TXT\nb.txt\n4 files installed in t\n",
         warning,
         "again"},
        {false,
         {"--target", "t", "--overwrite"},
         0,
         "A.TXT\nB.TXT\nC.TXT\nb.txt\n4 files installed in t\n",
         warning,
         "again"},
        {false,
         {"--target", "t", "--skip-existing"},
         0,
         "A.TXT\nB.TXT\nC.TXT\nkept b.txt\n4 files: 3 installed, 1 kept in t\n",
         warning,
         "bravo\r\n"},
        {false,
         {"--target", "t"},
         1,
         "",
         "SETUP.EXE: b.txt comes twice: use --overwrite or --skip-existing\n",
         nullptr},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.arguments.back() + (c.silently ? ", overwrite silently" : ""));
        TempDir run_dir;
        std::vector<TestEntry> with_again = entries;
        with_again.push_back(again);
        write_setup(run_dir.path, make_installer(stub_with(c.silently), with_again));
        Outcome o = run_setup(run_dir.path, c.arguments);
        EXPECT_EQ(o.status, c.status) << o.err;
        if (c.out) {
            EXPECT_EQ(o.out, c.out);
        }
        EXPECT_EQ(o.err, c.err);
        if (c.b_holds) {
            EXPECT_EQ(names_in(run_dir / "t"),
                      (std::vector<std::string>{"A.TXT", "B.TXT", "C.TXT"}));
            EXPECT_EQ(read_host_file(run_dir / "t/B.TXT"), c.b_holds);
        }
    }
}

// A count below the entries found misses nothing; above them, some are missing.
TEST_F(InstallerCommandLine, OnlyACountAboveTheEntriesIsMalformed) {
    for (int count : {0, 2, 4, 65535}) {
        SCOPED_TRACE(count);
        write_setup(dir.path, make_installer(stub_with(true), three_entries(), count));
        Outcome check = run_setup(dir.path, {"--check"});
        EXPECT_EQ(check.status, count > 3 ? 1 : 0) << check.err;
        EXPECT_EQ(check.out,
                  count > 3 ? "3 files, 0 damaged, payload malformed\n" : "3 files, all sound\n");
    }
}

// An installer longer than 4 GiB (a sparse file: holes, no 4 GiB of disk): no u32 size or
// position of the format reaches its end, and 32-bit positions would wrap round into bytes
// already walked. Every mode refuses the file alike, before anything is written.
TEST_F(InstallerCommandLine, AnInstallerAbove4GiBIsRefused) {
    Bytes head = make_installer(stub_with(true), {TestEntry("A.TXT", text_bytes("alpha"))});
    const std::uint64_t length = (std::uint64_t(1) << 32) + 4096;
    const std::string path = dir / "SETUP.EXE";
    write_setup(dir.path, head);
    ASSERT_EQ(::truncate(path.c_str(), off_t(length)), 0);
    for (const char* action : {"--list", "--check", "--target"}) {
        SCOPED_TRACE(action);
        std::vector<std::string> arguments{action};
        if (std::string(action) == "--target") arguments.push_back("t");
        Outcome o = run_setup(dir.path, arguments);
        EXPECT_EQ(o.status, 1);
        EXPECT_EQ(o.out, "");
        EXPECT_EQ(o.err,
                  "SETUP.EXE: malformed payload: larger than the 4 GiB an installer can be\n");
        EXPECT_FALSE(host_file_exists(dir / "t"));
    }
}

// ---- signals ----

// Waits (up to 10 s) until the process has a handler for the signal (its SigCgt mask).
bool wait_for_caught_signal(pid_t pid, int sig) {
    for (int i = 0; i < 50000; ++i) {
        std::ifstream status("/proc/" + std::to_string(pid) + "/status");
        std::string line;
        while (std::getline(status, line))
            if (line.rfind("SigCgt:", 0) == 0 &&
                (std::stoull(line.substr(7), nullptr, 16) >> (sig - 1) & 1))
                return true;
        usleep(200);
    }
    return false;
}

// The run is stopped (SIGSTOP) as soon as the large file has its first bytes and while it is far
// from whole; the signal comes while it stands there and takes effect when it goes on, so it
// lands inside that file's writes. The file must go and be named, the one before stands whole,
// the one after is never made; a signal the caller ignored changes nothing.
TEST_F(InstallerCommandLine, ASignalInTheMiddleOfAFileRemovesIt) {
    Bytes pattern(48 << 20); // many writes, found in the middle
    for (std::size_t i = 0; i < pattern.size(); ++i) pattern[i] = std::uint8_t(i * 13 + (i >> 9));
    const TestEntry first("FIRST.TXT", text_bytes("first\r\n"));
    const TestEntry held("HELD.BIN", pattern);
    const TestEntry last("LAST.TXT", text_bytes("last\r\n"));
    const Bytes installer = make_installer(stub_with(true), {first, held, last});
    struct Case {
        int signal;
        int ignored;               // by the caller
        int status;                // as a shell counts it: 128 and the signal the run ended by
        bool error_unread = false; // the note then goes nowhere, and must not end the run
    } cases[] = {
        {SIGINT, 0, 130},    {SIGTERM, 0, 143},      {SIGHUP, 0, 129},
        {SIGQUIT, 0, 130}, // the user's other key for stopping: as SIGINT, and no core
        {SIGHUP, SIGHUP, 0}, {SIGINT, 0, 130, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(strsignal(c.signal) + std::string(c.ignored ? " (ignored)" : "") +
                     (c.error_unread ? ", standard error unread" : ""));
        TempDir run_dir;
        write_setup(run_dir.path, installer);
        ASSERT_EQ(mkdir((run_dir / "out").c_str(), 0755), 0);
        const std::string target = run_dir / "out/HELD.BIN";
        char resolved[PATH_MAX];
        ASSERT_NE(realpath((run_dir / "out").c_str(), resolved), nullptr);
        const std::string named = std::string(resolved) + "/HELD.BIN"; // as the system names it

        pid_t pid =
            start_setup(run_dir.path, {"--target", "out", "--quiet"}, c.ignored, c.error_unread);
        ASSERT_GT(pid, 0);
        ASSERT_TRUE(wait_for_bytes(target));
        kill(pid, SIGSTOP);
        EXPECT_LT(size_of(target), std::int64_t(held.data.size()))
            << "the file was whole before the run stopped";
        kill(pid, c.signal);
        kill(pid, SIGCONT);
        Outcome o = finish_setup(run_dir.path, pid);

        EXPECT_EQ(o.status, c.status) << o.err;
        EXPECT_FALSE(o.core);
        EXPECT_EQ(read_host_file(run_dir / "out/FIRST.TXT"), "first\r\n");
        if (c.ignored) {
            EXPECT_EQ(read_file_bytes(target), held.data);
            EXPECT_EQ(o.out, "3 files installed in out\n");
            EXPECT_EQ(o.err, "");
        } else {
            EXPECT_EQ(size_of(target), -1) << "the incomplete file is still there";
            EXPECT_EQ(o.err, c.error_unread ? "" : "Removed the incomplete file " + named + "\n");
            EXPECT_EQ(o.out, "");
            EXPECT_FALSE(host_file_exists(run_dir / "out/LAST.TXT"));
        }
    }

    // A check writes nothing, but ends by the same signals as an install, SIGQUIT without a core.
    // The run is stopped as soon as it catches SIGQUIT: far from through the large entry then.
    for (int sig : {SIGINT, SIGQUIT, SIGTERM}) {
        SCOPED_TRACE(std::string("--check, ") + strsignal(sig));
        TempDir run_dir;
        write_setup(run_dir.path, installer);
        pid_t pid = start_setup(run_dir.path, {"--check"});
        ASSERT_GT(pid, 0);
        ASSERT_TRUE(wait_for_caught_signal(pid, SIGQUIT));
        kill(pid, SIGSTOP);
        kill(pid, sig);
        kill(pid, SIGCONT);
        Outcome o = finish_setup(run_dir.path, pid);
        EXPECT_EQ(o.status, sig == SIGTERM ? 143 : 130);
        EXPECT_FALSE(o.core);
        EXPECT_EQ(o.out, "");
        EXPECT_EQ(o.err, "");
    }
}

// ---- the destination's path changed during the run ----

// The run is stopped inside the large file, and the target directory is moved away or removed,
// with a link to another folder put at its name (what a user who owns the way there can do to a
// run started by someone else): nothing may land in the other folder. The files go on into the
// directory the run attached, wherever it is now; once it is gone, the rest fail and the run
// says so.
TEST_F(InstallerCommandLine, ATargetSwappedForALinkMidRunIsNeverFollowed) {
    Bytes pattern(48 << 20);
    for (std::size_t i = 0; i < pattern.size(); ++i) pattern[i] = std::uint8_t(i * 13 + (i >> 9));
    const TestEntry first("FIRST.TXT", text_bytes("first\r\n"));
    const TestEntry held("HELD.BIN", pattern);
    const TestEntry last("LAST.TXT", text_bytes("last\r\n"));
    const Bytes installer = make_installer(stub_with(true), {first, held, last});
    for (bool removed : {false, true}) {
        SCOPED_TRACE(removed ? "the target removed" : "the target moved");
        TempDir run_dir;
        write_setup(run_dir.path, installer);
        ASSERT_EQ(mkdir((run_dir / "other").c_str(), 0755), 0);
        pid_t pid = start_setup(run_dir.path, {"--target", "out", "--quiet"});
        ASSERT_GT(pid, 0);
        ASSERT_TRUE(wait_for_bytes(run_dir / "out/HELD.BIN"));
        kill(pid, SIGSTOP);
        EXPECT_LT(size_of(run_dir / "out/HELD.BIN"), std::int64_t(held.data.size()))
            << "the file was whole before the run stopped";
        if (removed) {
            for (const char* name : {"FIRST.TXT", "HELD.BIN"})
                EXPECT_EQ(unlink((run_dir / "out/" + name).c_str()), 0);
            EXPECT_EQ(rmdir((run_dir / "out").c_str()), 0);
        } else {
            EXPECT_EQ(rename((run_dir / "out").c_str(), (run_dir / "moved").c_str()), 0);
        }
        EXPECT_EQ(symlink("other", (run_dir / "out").c_str()), 0);
        kill(pid, SIGCONT);
        Outcome o = finish_setup(run_dir.path, pid);

        EXPECT_TRUE(names_in(run_dir / "other").empty());
        if (removed) {
            EXPECT_EQ(o.status, 1) << o.err;
            EXPECT_NE(o.err.find("LAST.TXT"), std::string::npos) << o.err;
            EXPECT_EQ(o.out.find("installed"), std::string::npos) << o.out;
        } else {
            EXPECT_EQ(o.status, 0) << o.err;
            EXPECT_EQ(o.out, "3 files installed in out\n");
            EXPECT_EQ(read_file_bytes(run_dir / "moved/HELD.BIN"), held.data);
            EXPECT_EQ(read_host_file(run_dir / "moved/LAST.TXT"), "last\r\n");
        }
    }
}

} // namespace
