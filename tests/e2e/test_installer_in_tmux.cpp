// Whole installers run in a real terminal: the static stub with a payload behind it, started
// from a shell in an 80x25 tmux pane, driven by keys, read back from the pane.
#include <gtest/gtest.h>

#include <fcntl.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <ctime>
#include <fstream>
#include <string>
#include <sys/stat.h>
#include <thread>
#include <vector>

#include "platform/dos_time.h"
#include "tests/e2e/installer_pane.h"
#include "tests/e2e/tmux_pane.h"
#include "tests/support/payload_builder.h"
#include "tests/support/test_support.h"

namespace {

const char exit_text[] = "sfxkit demo: installation complete.";
const char cancelled_line[] = "Installation cancelled: nothing was installed.";
const char warning_line[] =
    "WARNING: One or more files are DAMAGED.  Please contact the authors at:";
const char contact_text[] = "The sfxkit team, phone 555-0100";
const char question_caption[] = "Enter the destination drive/dir";
const char completion_text[] = "Installation complete!";
const char overwrite_question[] = "This file exists already.  Overwrite [Y/N]?";

struct Settings {
    bool overwrite_silently = true;
    bool stop_on_damage = true;
};

// The stub as built, with its settings flags set in its block.
Bytes stub_with(const Settings& settings) {
    return built_stub_with(settings.overwrite_silently, settings.stop_on_damage);
}

Bytes text_bytes(const std::string& s) {
    return Bytes(s.begin(), s.end());
}

// Expected modification time of a DOS stamp, read as local time in the pane's zone.
time_t local_stamp(std::uint16_t time, std::uint16_t date) {
    ZoneScope zone("Europe/Berlin");
    return time_t(dos_stamp_to_time(time, date));
}

// SETUP.EXE in dir: the stub with those settings and a payload of the entries.
void write_installer_in(const std::string& dir, const std::vector<TestEntry>& entries,
                        const Settings& settings = {}) {
    std::string path = dir + "/SETUP.EXE";
    write_file_bytes(path, make_installer(stub_with(settings), entries));
    chmod(path.c_str(), 0755);
}

time_t modified(const std::string& path) {
    struct stat st {};
    if (stat(path.c_str(), &st) != 0) return -1;
    return st.st_mtime;
}

class InstallerInTmux : public ::testing::Test {
  protected:
    TempDir dir;
    void SetUp() override {
        ASSERT_TRUE(tmux_available()) << "tmux is missing: scripts/setup.sh installs it";
    }
    void write_installer(const std::vector<TestEntry>& entries, const Settings& settings = {}) {
        write_installer_in(dir.path, entries, settings);
    }
    // Waits for the installer's first drawing: the alternate screen is on.
    static void wait_for_start(TmuxPane& pane) {
        ASSERT_TRUE(pane.wait_for_format("#{alternate_on}", "1")) << pane.screen();
    }
    // From the start past the title (Enter) to the destination question.
    static void reach_question(TmuxPane& pane) {
        ASSERT_NO_FATAL_FAILURE(wait_for_start(pane));
        pane.keys({"Enter"});
        ASSERT_TRUE(pane.wait_for_text(question_caption)) << pane.screen();
    }
    // The completion box, closed by Enter, and the terminal handed back after a good run.
    static void close_completion(TmuxPane& pane) {
        ASSERT_TRUE(pane.wait_for_text(completion_text)) << pane.screen();
        pane.keys({"Enter"});
        expect_handed_back(pane, "[exit 0, mode same]");
    }
    // Waits for the script's last line, and checks the terminal was handed back whole.
    static void expect_handed_back(TmuxPane& pane, const std::string& status_line) {
        ASSERT_TRUE(pane.wait_for_text("[exit ")) << pane.screen();
        EXPECT_NE(pane.screen().find(status_line), std::string::npos) << pane.screen();
        EXPECT_EQ(pane.format("#{alternate_on}"), "0");
        EXPECT_EQ(pane.format("#{cursor_flag}"), "1") << "cursor left hidden";
        EXPECT_EQ(pane.format("#{wrap_flag}"), "1") << "autowrap left off";
        EXPECT_EQ(pane.row(0), "before-the-installer") << "the user's screen did not come back";
    }
    // The pane's rows from the first on, up to the first empty one.
    static std::vector<std::string> lines(TmuxPane& pane) {
        std::vector<std::string> out;
        for (int i = 0; i < 25; ++i) {
            std::string r = pane.row(i);
            if (r.empty()) break;
            out.push_back(r);
        }
        return out;
    }
};

// Esc cancels the run wherever it is read, with the status that says so (3).
TEST_F(InstallerInTmux, EscGivesThePaneBackSayingNothingWasInstalled) {
    for (bool at_question : {false, true}) {
        SCOPED_TRACE(at_question ? "in the field" : "at the title");
        TempDir run_dir;
        write_installer_in(run_dir.path, {TestEntry("README.TXT", text_bytes("hello\r\n"))});
        TmuxPane pane(run_dir.path, installer_pane_script);
        if (at_question) {
            ASSERT_NO_FATAL_FAILURE(reach_question(pane));
        } else {
            ASSERT_NO_FATAL_FAILURE(wait_for_start(pane));
        }
        pane.keys({"Escape"});
        expect_handed_back(pane, "[exit 3, mode same]");
        std::vector<std::string> expected = {"before-the-installer", cancelled_line,
                                             "[exit 3, mode same]"};
        EXPECT_EQ(lines(pane), expected);
        EXPECT_FALSE(host_dir_exists(run_dir / "SFXDEMO"));
    }
}

// A stub without payload prints its line and touches nothing else: the terminal's mode, cursor
// and screen stay as they were.
TEST_F(InstallerInTmux, AStubWithoutPayloadOnlyPrintsItsLine) {
    std::string path = dir / "SETUP.EXE";
    write_file_bytes(path, stub_with({}));
    chmod(path.c_str(), 0755);
    TmuxPane pane(dir.path, installer_pane_script);
    expect_handed_back(pane, "[exit 1, mode same]");
    std::vector<std::string> expected = {"before-the-installer", "Error: SFX has no data!",
                                         "[exit 1, mode same]"};
    EXPECT_EQ(lines(pane), expected);
}

TEST_F(InstallerInTmux, FullInstallToTheDefaultDestination) {
    Bytes data(20000);
    for (std::size_t i = 0; i < data.size(); ++i) data[i] = std::uint8_t(i * 7 + i / 251);
    TestEntry readme("README.TXT", text_bytes("Read me first.\r\n"));
    TestEntry table("TABLE.DAT", data, 0xBF7D, 0x279F); // 23:59:58 on 1999-12-31, winter time
    write_installer({readme, table});
    TmuxPane pane(dir.path, installer_pane_script);
    ASSERT_NO_FATAL_FAILURE(reach_question(pane));
    // The field shows the default as a folder below the start directory (C:\SFXDEMO there), in
    // the field's colours (light grey on blue), cursor on.
    EXPECT_NE(pane.row(12).find(" SFXDEMO  "), std::string::npos) << pane.screen();
    EXPECT_EQ(pane.row(12).find("C:"), std::string::npos) << pane.screen();
    EXPECT_TRUE(pane.wait_for_format("#{cursor_flag}", "1"));
    EXPECT_EQ(pane.format("#{cursor_y}"), "12");
    EXPECT_EQ(pane.format("#{cursor_x}"), "16"); // after the 7 characters from column 10
    std::string colours = pane.screen_with_colours();
    EXPECT_NE(colours.find("44m"), std::string::npos) << "no blue background anywhere";
    pane.keys({"Enter"});
    ASSERT_TRUE(pane.wait_for_text(completion_text)) << pane.screen();
    EXPECT_TRUE(pane.wait_for_format("#{cursor_flag}", "0"))
        << "the cursor shows outside the field";
    pane.keys({"Enter"});
    expect_handed_back(pane, "[exit 0, mode same]");
    std::vector<std::string> expected = {"before-the-installer", exit_text, "[exit 0, mode same]"};
    EXPECT_EQ(lines(pane), expected);

    EXPECT_EQ(read_file_bytes(dir / "SFXDEMO/README.TXT"), readme.data);
    EXPECT_EQ(read_file_bytes(dir / "SFXDEMO/TABLE.DAT"), table.data);
    EXPECT_EQ(modified(dir / "SFXDEMO/README.TXT"), local_stamp(readme.time, readme.date));
    EXPECT_EQ(modified(dir / "SFXDEMO/TABLE.DAT"), local_stamp(table.time, table.date));
    EXPECT_EQ(names_in(dir / "SFXDEMO"), (std::vector<std::string>{"README.TXT", "TABLE.DAT"}));
}

// The real stub installs a tree three deep with its long names, case kept, every byte, date
// and mode of files and folders, the empty folder too; its script runs its sibling by name. An
// installer of flat 8.3 entries, as every one made before trees, installs its names as ever.
TEST_F(InstallerInTmux, InstallsATreeUnderItsLongNames) {
    std::vector<TestEntry> entries = sample_tree(nullptr, nullptr);
    write_installer(entries);
    write_host_file(dir / "env.sh", "umask 022\n");
    TmuxPane pane(dir.path, installer_pane_script);
    ASSERT_NO_FATAL_FAILURE(reach_question(pane));
    pane.keys({"Enter"});
    ASSERT_NO_FATAL_FAILURE(close_completion(pane));
    expect_sample_tree_installed(dir / "SFXDEMO");
}

// A script built into an installer by sfxkit comes out runnable: build records its permission
// bits, the stub gives them to the file it writes, less the user's umask.
TEST_F(InstallerInTmux, AnExecutableScriptComesOutExecutable) {
    write_host_file(dir / "in/RUN.SH", "#!/bin/sh\necho ran-from-the-install\n");
    write_host_file(dir / "in/NOTES.TXT", "notes\n");
    chmod((dir / "in/RUN.SH").c_str(), 0755);
    chmod((dir / "in/NOTES.TXT").c_str(), 0644);
    int status;
    run_program({SFX_SFXKIT_PATH, "build", "-q", "--stub", SFX_STUB_PATH, "--config",
                 SFX_SOURCE_DIR "/assets/demo.toml", "--overwrite", "-o", dir / "SETUP.EXE",
                 dir / "in/RUN.SH", dir / "in/NOTES.TXT"},
                &status);
    ASSERT_EQ(status, 0);
    write_host_file(dir / "env.sh", "umask 027\n");
    TmuxPane pane(dir.path, installer_pane_script);
    ASSERT_NO_FATAL_FAILURE(reach_question(pane));
    pane.keys({"Enter"});
    ASSERT_NO_FATAL_FAILURE(close_completion(pane));
    EXPECT_EQ(host_file_permissions(dir / "SFXDEMO/RUN.SH"), 0750);
    EXPECT_EQ(host_file_permissions(dir / "SFXDEMO/NOTES.TXT"), 0640);
    EXPECT_EQ(run_program({dir / "SFXDEMO/RUN.SH"}, &status), "ran-from-the-install\n");
    EXPECT_EQ(status, 0);
}

TEST_F(InstallerInTmux, AnInvalidDestinationThenAGoodOne) {
    TestEntry one("ONE.TXT", text_bytes("one\r\n"));
    write_installer({one});
    TmuxPane pane(dir.path, installer_pane_script);
    ASSERT_NO_FATAL_FAILURE(reach_question(pane));
    for (int i = 0; i < 10; ++i) pane.keys({"BSpace"});
    pane.type("d:\\nowhere");
    pane.keys({"Enter"});
    ASSERT_TRUE(pane.wait_for_text("Error: Invalid drive/directory.")) << pane.screen();
    pane.keys({"Enter"});
    ASSERT_TRUE(pane.wait_for_text(question_caption)) << pane.screen();
    EXPECT_NE(pane.row(12).find("D:\\NOWHERE"), std::string::npos) << pane.screen();
    for (int i = 0; i < 10; ++i) pane.keys({"BSpace"});
    pane.type("c:\\good\\place");
    pane.keys({"Enter"});
    ASSERT_NO_FATAL_FAILURE(close_completion(pane));
    EXPECT_EQ(read_file_bytes(dir / "GOOD/PLACE/ONE.TXT"), one.data);
}

TEST_F(InstallerInTmux, TheOverwriteQuestionAnsweredNoThenYes) {
    write_host_file(dir / "SFXDEMO/ONE.TXT", "old one");
    write_host_file(dir / "SFXDEMO/TWO.TXT", "old two");
    TestEntry one("ONE.TXT", text_bytes("new one\r\n"));
    TestEntry two("TWO.TXT", text_bytes("new two\r\n"));
    TestEntry three("THREE.TXT", text_bytes("new three\r\n"));
    Settings asking;
    asking.overwrite_silently = false;
    write_installer({one, two, three}, asking);
    TmuxPane pane(dir.path, installer_pane_script);
    ASSERT_NO_FATAL_FAILURE(reach_question(pane));
    pane.keys({"Enter"});
    ASSERT_TRUE(pane.wait_for_text(overwrite_question)) << pane.screen();
    EXPECT_NE(pane.screen().find("ONE.TXT"), std::string::npos) << pane.screen();
    pane.keys({"n"});
    ASSERT_TRUE(pane.wait_for_text("TWO.TXT")) << pane.screen();
    ASSERT_TRUE(pane.wait_for_text(overwrite_question)) << pane.screen();
    pane.keys({"y"});
    ASSERT_NO_FATAL_FAILURE(close_completion(pane));
    EXPECT_EQ(read_host_file(dir / "SFXDEMO/ONE.TXT"), "old one");
    EXPECT_EQ(modified(dir / "SFXDEMO/ONE.TXT"), local_stamp(one.time, one.date))
        << "a skipped file still takes the entry's date";
    EXPECT_EQ(read_file_bytes(dir / "SFXDEMO/TWO.TXT"), two.data);
    EXPECT_EQ(read_file_bytes(dir / "SFXDEMO/THREE.TXT"), three.data);
}

// Home, End, Ins, Del and the arrows as tmux sends them reach the field editor as the PC's
// keys: the default "SFXDEMO" becomes "SFXaqq", its letters kept as typed.
TEST_F(InstallerInTmux, TheFieldEditorsSpecialKeysArrive) {
    TestEntry one("ONE.TXT", text_bytes("one\r\n"));
    write_installer({one});
    TmuxPane pane(dir.path, installer_pane_script);
    ASSERT_NO_FATAL_FAILURE(reach_question(pane));
    pane.keys({"Home"});
    EXPECT_TRUE(pane.wait_for_format("#{cursor_x}", "9"));
    pane.keys({"Right", "Right", "Right", "DC", "DC", "DC"}); // SFXO
    pane.keys({"End"});
    EXPECT_TRUE(pane.wait_for_format("#{cursor_x}", "13"));
    pane.type("x");                                       // SFXOx
    pane.keys({"Left", "Left", "IC"});                    // on the O, overwrite mode
    pane.type("qq");                                      // SFXqq
    pane.keys({"IC", "Home", "Right", "Right", "Right"}); // insert mode again, after SFX
    pane.type("a");                                       // SFXaqq
    EXPECT_TRUE(pane.wait_for_text("SFXaqq ")) << pane.screen();
    EXPECT_TRUE(pane.wait_for_format("#{cursor_x}", "13"));
    pane.keys({"Enter"});
    ASSERT_NO_FATAL_FAILURE(close_completion(pane));
    EXPECT_EQ(read_file_bytes(dir / "SFXaqq/ONE.TXT"), one.data);
}

TEST_F(InstallerInTmux, ADamagedPayloadShowsTheWarning) {
    TestEntry good("GOOD.TXT", text_bytes("good\r\n"));
    TestEntry bad("BAD.TXT", text_bytes("bad\r\n"));
    bad.crc = 0x1234;
    TestEntry later("LATER.TXT", text_bytes("later\r\n"));
    write_installer({good, bad, later});
    TmuxPane pane(dir.path, installer_pane_script);
    ASSERT_NO_FATAL_FAILURE(reach_question(pane));
    pane.keys({"Enter"});
    ASSERT_TRUE(pane.wait_for_text("WARNING: One or more files are DAMAGED.")) << pane.screen();
    ASSERT_TRUE(pane.wait_for_text(contact_text)) << pane.screen();
    pane.keys({"Enter"});
    expect_handed_back(pane, "[exit 1, mode same]");
    std::vector<std::string> expected = {"before-the-installer", warning_line, contact_text,
                                         "BAD.TXT: removed: its CRC-16 or size is not its header's",
                                         "[exit 1, mode same]"};
    EXPECT_EQ(lines(pane), expected);
    EXPECT_EQ(read_file_bytes(dir / "SFXDEMO/GOOD.TXT"), good.data);
    EXPECT_FALSE(host_file_exists(dir / "SFXDEMO/LATER.TXT")) << "the run goes on after damage";
}

// A write that fails where the files are written beside the decoding (a file size limit here,
// as a full disk would) shows only after the run has moved on to the next entry. It still
// damages that file alone: stopping at damage, the entry after it is never made and a file that
// stood at its name keeps its bytes and date; going on, every other entry is installed whole.
// The cut file is removed either way, and named: nothing of it looks installed.
TEST_F(InstallerInTmux, AWriteThatFailsLateStopsTheRunWhereAFailingWriteWould) {
    // Three chunks of the decoder, the limit in the last: the file's entry is done with, and
    // reported sound, before its last write fails.
    Bytes big(3 * 8192);
    for (std::size_t i = 0; i < big.size(); ++i) big[i] = std::uint8_t(i * 2654435761u >> 13);
    const std::uint16_t time = 0xBF7D, date = 0x279F; // 23:59:58 on 1999-12-31
    std::vector<TestEntry> entries = {{"FIRST.TXT", text_bytes("first\r\n"), time, date},
                                      {"BIG.DAT", big, time, date},
                                      {"THIRD.TXT", text_bytes("third\r\n"), time, date},
                                      {"FOURTH.TXT", text_bytes("fourth\r\n"), time, date}};
    const time_t stamp = local_stamp(time, date);
    const time_t old_stamp = 1000000000;
    const struct {
        const char* name;
        bool stop_on_damage;
        bool third_there; // a user's THIRD.TXT stands in the destination before the run
    } cases[] = {
        {"stopping at damage", true, false},
        {"stopping at damage, a file at the next name", true, true},
        {"going on after damage", false, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TempDir here;
        write_installer_in(here.path, entries, Settings{true, c.stop_on_damage});
        // 40 blocks of 512 bytes, as the pane's shell counts them.
        write_host_file(here / "env.sh", "ulimit -f 40\n");
        const std::string third = here / "SFXDEMO/THIRD.TXT";
        if (c.third_there) {
            ASSERT_EQ(mkdir((here / "SFXDEMO").c_str(), 0755), 0);
            write_host_file(third, "the user's own\n");
            struct timespec old[2] = {{old_stamp, 0}, {old_stamp, 0}};
            ASSERT_EQ(utimensat(AT_FDCWD, third.c_str(), old, 0), 0);
        }
        TmuxPane pane(here.path, installer_pane_script);
        ASSERT_NO_FATAL_FAILURE(reach_question(pane));
        pane.keys({"Enter"});
        ASSERT_TRUE(pane.wait_for_text(contact_text)) << pane.screen();
        pane.keys({"Enter"});
        expect_handed_back(pane, "[exit 1, mode same]");
        EXPECT_NE(pane.screen().find(warning_line), std::string::npos) << pane.screen();

        EXPECT_EQ(read_file_bytes(here / "SFXDEMO/FIRST.TXT"), entries[0].data);
        EXPECT_EQ(modified(here / "SFXDEMO/FIRST.TXT"), stamp);
        EXPECT_FALSE(host_file_exists(here / "SFXDEMO/BIG.DAT")) << "the cut file looks installed";
        EXPECT_NE(pane.screen().find("BIG.DAT: removed: the disk is full"), std::string::npos)
            << pane.screen();
        if (c.stop_on_damage) {
            EXPECT_FALSE(host_file_exists(here / "SFXDEMO/FOURTH.TXT"));
            if (c.third_there) {
                EXPECT_EQ(read_host_file(third), "the user's own\n");
                EXPECT_EQ(modified(third), old_stamp);
            } else {
                EXPECT_FALSE(host_file_exists(third)) << "made after the file the run stops at";
            }
        } else {
            for (std::size_t i : {std::size_t(2), std::size_t(3)}) {
                EXPECT_EQ(read_file_bytes(here / ("SFXDEMO/" + entries[i].name)), entries[i].data);
                EXPECT_EQ(modified(here / ("SFXDEMO/" + entries[i].name)), stamp);
            }
        }
    }
}

// A terminal the grid cannot be drawn on gets one line on standard error and status 2, and is
// left exactly as it was.
TEST_F(InstallerInTmux, ADumbTerminalGetsOneLineAndNothingElse) {
    TempDir run_dir;
    write_installer_in(run_dir.path, {TestEntry("ONE.TXT", text_bytes("one\r\n"))});
    write_host_file(run_dir / "env.sh", "export TERM=dumb\n");
    TmuxPane pane(run_dir.path, installer_pane_script);
    ASSERT_TRUE(pane.wait_for_text("[exit ")) << pane.screen();
    std::vector<std::string> expected = {
        "before-the-installer", "Error: a dumb terminal (TERM=dumb) cannot show the installer.",
        "SETUP.EXE: without a terminal, use --target DIR (see --help)", "[exit 2, mode same]"};
    EXPECT_EQ(lines(pane), expected);
    EXPECT_EQ(pane.format("#{alternate_on}"), "0");
    EXPECT_FALSE(host_dir_exists(run_dir / "SFXDEMO"));
}

// A terminal too small from the start (80x24 is most terminal programs' own size; tmux does not
// take the request to grow) says what it needs and has, and waits: grown, the run goes on from
// the title; Esc leaves as at the title; Ctrl-C ends as everywhere. Never the hint meant for a
// run without a terminal. The panes only grow in rows: tmux shifts the user's own screen when a
// pane is made wider under the alternate screen.
TEST_F(InstallerInTmux, ASmallTerminalWaitsForRoom) {
    const struct {
        const char* what;
        int columns, rows;
        const char* key; // nullptr: the pane is made 80x25
        const char* status;
    } cases[] = {
        {"80x24 grown", 80, 24, nullptr, "[exit 0, mode same]"},
        {"80x20 grown", 80, 20, nullptr, "[exit 0, mode same]"},
        {"Esc", 80, 24, "Escape", "[exit 3, mode same]"},
        {"Ctrl-C", 80, 24, "C-c", "[exit 130, mode same]"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        TempDir run_dir;
        TestEntry one("ONE.TXT", text_bytes("one\r\n"));
        write_installer_in(run_dir.path, {one});
        TmuxPane pane(run_dir.path, installer_pane_script, c.columns, c.rows);
        const std::string note = "The installer needs 80x25; this terminal is " +
                                 std::to_string(c.columns) + "x" + std::to_string(c.rows) +
                                 ".\nMake it larger, or press Esc to leave.\n";
        ASSERT_TRUE(pane.wait_for_text(note)) << pane.screen();
        EXPECT_EQ(pane.format("#{alternate_on}"), "1");
        if (c.key == nullptr) {
            pane.keys({"Enter"}); // typed blind: no answer to the title
            run_program(pane.tmux({"resize-window", "-t", "sfx", "-x", "80", "-y", "25"}));
            ASSERT_TRUE(pane.wait_for_text("Press any key")) << pane.screen();
            ASSERT_EQ(pane.screen().find(question_caption), std::string::npos) << pane.screen();
            pane.keys({"Enter"});
            ASSERT_TRUE(pane.wait_for_text(question_caption)) << pane.screen();
            // The field's hint says what a destination looks like here, not DOS's form.
            EXPECT_NE(pane.screen().find("Type the folder to install into, such as frob or "
                                         "/opt/frob"),
                      std::string::npos)
                << pane.screen();
            pane.keys({"Enter"});
            ASSERT_NO_FATAL_FAILURE(close_completion(pane));
            EXPECT_EQ(read_file_bytes(run_dir / "SFXDEMO/ONE.TXT"), one.data);
            continue;
        }
        pane.keys({c.key});
        ASSERT_TRUE(pane.wait_for_text("[exit ")) << pane.screen();
        EXPECT_NE(pane.screen().find(c.status), std::string::npos) << pane.screen();
        EXPECT_EQ(pane.screen().find("without a terminal"), std::string::npos) << pane.screen();
        EXPECT_EQ(pane.format("#{alternate_on}"), "0");
        EXPECT_FALSE(host_dir_exists(run_dir / "SFXDEMO"));
    }
}

// The terminal's interrupt and quit keys end the run wherever it waits, as SIGINT from kill(1)
// does: the terminal comes back as it was, nothing is installed, the shell sees 130.
TEST_F(InstallerInTmux, TheInterruptAndQuitKeysEndTheRun) {
    const struct {
        const char* what;
        bool at_question;
        const char* key;
    } cases[] = {
        {"Ctrl-C at the title", false, "C-c"},
        {"Ctrl-C in the field", true, "C-c"},
        {"Ctrl-\\ in the field", true, "C-\\"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        TempDir run_dir;
        write_installer_in(run_dir.path, {TestEntry("ONE.TXT", text_bytes("one\r\n"))});
        TmuxPane pane(run_dir.path, installer_pane_script);
        if (c.at_question) {
            ASSERT_NO_FATAL_FAILURE(reach_question(pane));
        } else {
            ASSERT_NO_FATAL_FAILURE(wait_for_start(pane));
        }
        pane.keys({c.key});
        expect_handed_back(pane, "[exit 130, mode same]");
        EXPECT_EQ(pane.screen().find(exit_text), std::string::npos) << pane.screen();
        EXPECT_FALSE(host_dir_exists(run_dir / "SFXDEMO"));
    }
}

// At the completion or warning box every file is written and closed: the interrupt and quit keys
// have nothing left to stop there, so they close the box as any key does and the run ends as
// after one, with its lines and its own status.
TEST_F(InstallerInTmux, TheInterruptAndQuitKeysCloseTheLastBox) {
    TestEntry bad("BAD.TXT", text_bytes("bad\r\n"));
    bad.crc = 0x1234;
    const struct {
        const char* what;
        const char* key;
        bool damaged;
        std::vector<std::string> lines;
    } cases[] = {
        {"Ctrl-C at the completion box",
         "C-c",
         false,
         {"before-the-installer", exit_text, "[exit 0, mode same]"}},
        {"Ctrl-\\ at the completion box",
         "C-\\",
         false,
         {"before-the-installer", exit_text, "[exit 0, mode same]"}},
        {"Ctrl-C at the warning box",
         "C-c",
         true,
         {"before-the-installer", warning_line, contact_text,
          "BAD.TXT: removed: its CRC-16 or size is not its header's", "[exit 1, mode same]"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        TempDir run_dir;
        std::vector<TestEntry> entries = {TestEntry("ONE.TXT", text_bytes("one\r\n"))};
        if (c.damaged) entries.push_back(bad);
        write_installer_in(run_dir.path, entries);
        TmuxPane pane(run_dir.path, installer_pane_script);
        ASSERT_NO_FATAL_FAILURE(reach_question(pane));
        pane.keys({"Enter"});
        ASSERT_TRUE(pane.wait_for_text(c.damaged ? contact_text : completion_text))
            << pane.screen();
        pane.keys({c.key});
        expect_handed_back(pane, c.lines.back());
        EXPECT_EQ(lines(pane), c.lines);
        EXPECT_EQ(read_host_file(run_dir / "SFXDEMO/ONE.TXT"), "one\r\n");
    }
}

// A stopped job gives the terminal back in the mode it was found and without the grid; when it
// goes on it takes the terminal again: raw mode (a key arrives without Enter) and the whole
// grid redrawn (the alternate screen comes back empty).
TEST_F(InstallerInTmux, AStoppedJobHandsTheTerminalBackAndRedrawsWhenItGoesOn) {
    const TestEntry one("ONE.TXT", text_bytes("one\r\n"));
    for (bool by_key : {true, false}) {
        SCOPED_TRACE(by_key ? "the suspend key" : "kill -TSTP");
        TempDir run_dir;
        write_installer_in(run_dir.path, {one});
        TmuxPane pane(run_dir.path, job_control_pane_script);
        ASSERT_NO_FATAL_FAILURE(reach_question(pane));
        if (by_key) {
            pane.keys({"C-z"});
        } else {
            std::string pid = read_host_file(run_dir / "installer.pid");
            while (!pid.empty() && pid.back() == '\n') pid.pop_back();
            run_program({"kill", "-TSTP", pid});
        }
        ASSERT_TRUE(pane.wait_for_text("[stopped 148, mode same]")) << pane.screen();
        EXPECT_EQ(pane.format("#{alternate_on}"), "0");
        EXPECT_EQ(pane.format("#{cursor_flag}"), "1") << "cursor left hidden";
        EXPECT_EQ(pane.row(0), "before-the-installer");

        pane.type("go");
        pane.keys({"Enter"});
        ASSERT_TRUE(pane.wait_for_format("#{alternate_on}", "1")) << pane.screen();
        ASSERT_TRUE(pane.wait_for_text(question_caption)) << pane.screen();
        EXPECT_TRUE(pane.wait_for_format("#{cursor_flag}", "1")) << "the field's cursor";
        pane.type("x");
        EXPECT_TRUE(pane.wait_for_text("SFXDEMOx")) << pane.screen();
        pane.keys({"Enter"});
        ASSERT_TRUE(pane.wait_for_text(completion_text)) << pane.screen();
        pane.keys({"Enter"});
        ASSERT_TRUE(pane.wait_for_text("[exit 0, mode same]")) << pane.screen();
        EXPECT_EQ(read_file_bytes(run_dir / "SFXDEMOx/ONE.TXT"), one.data);
    }
}

// Texts reach the console as the screen shows them: glyphs in the terminal's encoding, control
// codes as their pictures, so an escape sequence in a text sets no title and leaves no colour
// on; CR LF and a lone LF stay line ends, a lone CR does not.
TEST_F(InstallerInTmux, TheExitTextShowsAsGlyphsAndCannotSteerTheTerminal) {
    const std::string text = "Gro\xE1"
                             "e T\x81r \xAB\x1B]2;pwned\x07\x1B[31mred\nnext\rover";
    const struct {
        const char* environment;
        const char* first_line;
        const char* second_line; // a lone CR is no line end: it cannot overwrite its line
    } cases[] = {
        {"", "Gro\u00DFe T\u00FCr \u00BD\u2190]2;pwned\u2022\u2190[31mred", "next\u266Aover"},
        {"export LANG=C", "GroBe Tur 2<]2;pwned*<[31mred", "nextdover"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.first_line);
        TempDir run_dir;
        std::string path = run_dir / "SETUP.EXE";
        write_file_bytes(path, make_installer(with_exit_text(stub_with({}), text),
                                              {TestEntry("A.TXT", text_bytes("a"))}));
        chmod(path.c_str(), 0755);
        write_host_file(run_dir / "env.sh", std::string(c.environment) + "\n");
        TmuxPane pane(run_dir.path, installer_pane_script);
        ASSERT_NO_FATAL_FAILURE(reach_question(pane));
        pane.keys({"Enter"});
        ASSERT_TRUE(pane.wait_for_text(completion_text)) << pane.screen();
        pane.keys({"Enter"});
        expect_handed_back(pane, "[exit 0, mode same]");
        std::vector<std::string> expected = {"before-the-installer", c.first_line, c.second_line,
                                             "[exit 0, mode same]"};
        EXPECT_EQ(lines(pane), expected);
        EXPECT_NE(pane.format("#{pane_title}"), "pwned");
        EXPECT_EQ(pane.screen_with_colours().find("\x1b[31m"), std::string::npos)
            << "red left on after the text";
    }
}

// The screen as a terminal of 80+2*columns by 25+2*rows shows it: the grid in the middle.
std::string centred(const std::string& screen, int rows, int columns) {
    std::string out(std::size_t(rows), '\n');
    std::size_t start = 0;
    for (std::size_t end; (end = screen.find('\n', start)) != std::string::npos; start = end + 1) {
        std::string line = screen.substr(start, end - start);
        out += (line.empty() ? "" : std::string(std::size_t(columns), ' ') + line) + "\n";
    }
    return out + std::string(std::size_t(rows), '\n');
}

// A pane made too small shows a request for room instead of a folded grid; grown back, it
// gets the whole grid again, in the middle of a larger pane, and the run goes on.
TEST_F(InstallerInTmux, AResizeRedrawsTheWholeGrid) {
    TestEntry one("ONE.TXT", text_bytes("one\r\n"));
    write_installer({one});
    TmuxPane pane(dir.path, installer_pane_script);
    ASSERT_NO_FATAL_FAILURE(reach_question(pane));
    std::string before = pane.screen();
    run_program(pane.tmux({"resize-window", "-t", "sfx", "-x", "50", "-y", "15"}));
    ASSERT_TRUE(pane.wait_for_text("The installer needs 80x25; this terminal is 50x15"))
        << pane.screen();
    EXPECT_NE(pane.screen().find("Make it larger to go on."), std::string::npos) << pane.screen();
    EXPECT_EQ(pane.screen().find(question_caption), std::string::npos) << pane.screen();
    // A key typed blind is not an answer: the question is still there after the resize.
    pane.keys({"Enter"});
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    run_program(pane.tmux({"resize-window", "-t", "sfx", "-x", "80", "-y", "25"}));
    bool whole = false;
    for (int i = 0; i < 300 && !whole; ++i) {
        whole = pane.screen() == before;
        if (!whole) std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    EXPECT_TRUE(whole) << pane.screen();
    EXPECT_EQ(pane.format("#{cursor_flag}"), "1") << "the field's cursor came back";
    std::string cursor_x = pane.format("#{cursor_x}"), cursor_y = pane.format("#{cursor_y}");
    run_program(pane.tmux({"resize-window", "-t", "sfx", "-x", "100", "-y", "31"}));
    const std::string middle = centred(before, 3, 10);
    for (int i = 0; i < 300 && pane.screen() != middle; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    EXPECT_EQ(pane.screen(), middle);
    EXPECT_EQ(pane.format("#{cursor_x}"), std::to_string(std::stoi(cursor_x) + 10));
    EXPECT_EQ(pane.format("#{cursor_y}"), std::to_string(std::stoi(cursor_y) + 3));
    // Back to the size the run began in: tmux 3.2 and later mix what a program drew on the
    // alternate screen into the user's own screen when the pane was made larger meanwhile.
    run_program(pane.tmux({"resize-window", "-t", "sfx", "-x", "80", "-y", "25"}));
    for (int i = 0; i < 300 && pane.screen() != before; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    pane.keys({"Enter"});
    ASSERT_NO_FATAL_FAILURE(close_completion(pane));
    EXPECT_EQ(read_file_bytes(dir / "SFXDEMO/ONE.TXT"), one.data);
}

// The locale and COLORTERM decide how the grid goes out: Unicode glyphs or ASCII look-alikes,
// the exact VGA palette or the 16 standard colours.
TEST_F(InstallerInTmux, GlyphsAndColoursFollowTheTerminal) {
    struct {
        const char* environment;
        bool ascii_only;
        const char* must_have; // in the captured colours
        const char* must_lack;
    } cases[] = {
        {"", false, "44m", "48;2;"},
        {"export COLORTERM=truecolor", false, "48;2;0;0;170", nullptr},
        {"export LANG=C", true, "44m", "48;2;"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.environment);
        TempDir run_dir;
        write_installer_in(run_dir.path, {TestEntry("A.TXT", text_bytes("a"))});
        write_host_file(run_dir / "env.sh", std::string(c.environment) + "\n");
        TmuxPane pane(run_dir.path, installer_pane_script);
        ASSERT_NO_FATAL_FAILURE(reach_question(pane));
        std::string text = pane.screen();
        bool ascii = std::all_of(text.begin(), text.end(),
                                 [](char ch) { return static_cast<unsigned char>(ch) < 0x80; });
        EXPECT_EQ(ascii, c.ascii_only) << text;
        std::string colours = pane.screen_with_colours();
        EXPECT_NE(colours.find(c.must_have), std::string::npos);
        if (c.must_lack) {
            EXPECT_EQ(colours.find(c.must_lack), std::string::npos);
        }
        pane.keys({"Escape"});
        expect_handed_back(pane, "[exit 3, mode same]");
    }
}

// Ending by a signal in the middle of the run still hands the terminal back.
TEST_F(InstallerInTmux, SignalsRestoreTheTerminal) {
    // QUIT, the other key for stopping a program, ends the run as INT does, without a core.
    struct {
        const char* name;
        int status;
    } signals[] = {{"TERM", 143}, {"HUP", 129},  {"INT", 130},  {"QUIT", 130}, {"SEGV", 139},
                   {"ILL", 132},  {"TRAP", 133}, {"XCPU", 152}, {"USR1", 138}};
    for (const auto& s : signals) {
        SCOPED_TRACE(s.name);
        TempDir run_dir;
        write_installer_in(run_dir.path, {TestEntry("A.TXT", text_bytes("a"))});
        TmuxPane pane(run_dir.path, installer_pane_script);
        ASSERT_NO_FATAL_FAILURE(reach_question(pane));
        std::string pid = read_host_file(run_dir / "installer.pid");
        while (!pid.empty() && pid.back() == '\n') pid.pop_back();
        int status;
        run_program({"kill", std::string("-") + s.name, pid}, &status);
        ASSERT_EQ(status, 0);
        std::string line = "[exit " + std::to_string(s.status) + ", mode same]";
        expect_handed_back(pane, line);
        // Between them only the shell's own word for the signal ("Terminated").
        std::vector<std::string> got = lines(pane);
        ASSERT_LE(got.size(), 3u) << pane.screen();
        EXPECT_EQ(got.back(), line);
    }
}

// sfxkit preview shows a screen the same way; a signal during its key wait hands the terminal
// back as well.
TEST_F(InstallerInTmux, PreviewHandsTheTerminalBackOnASignal) {
    write_installer_in(dir.path, {TestEntry("A.TXT", text_bytes("a"))});
    std::rename((dir / "SETUP.EXE").c_str(), (dir / "REAL.EXE").c_str());
    // The pane starts SETUP.EXE: here the preview of the real installer, in the same process.
    write_host_file(dir / "SETUP.EXE",
                    std::string("#!/bin/sh\nexec '") + SFX_SFXKIT_PATH + "' preview REAL.EXE\n");
    chmod((dir / "SETUP.EXE").c_str(), 0755);
    TmuxPane pane(dir.path, installer_pane_script);
    ASSERT_NO_FATAL_FAILURE(wait_for_start(pane));
    std::string pid = read_host_file(dir / "installer.pid");
    while (!pid.empty() && pid.back() == '\n') pid.pop_back();
    int status;
    run_program({"kill", "-TERM", pid}, &status);
    ASSERT_EQ(status, 0);
    expect_handed_back(pane, "[exit 143, mode same]");
}

} // namespace
