// The installer on Windows: SFXSTUB.W32 with payloads behind it, run by wine in an 80x25 tmux
// pane, where wine draws the console's active screen buffer. Every case needs wine (with its
// 32-bit part) and the prefix the test command makes once per run in the build directory
// (scripts/wine_prefix.sh); without them it says so and is skipped.
//
// The installer's own screen is compared, text cell by text cell, with the test double's for the
// same payload and keys at every key read; what only Windows shows is checked on the files wine
// wrote (their bytes and their modification times, which wine sets for real) and on the pane the
// run hands back.
#include <gtest/gtest.h>

#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "payload/settings.h"
#include "platform/cp437.h"
#include "platform/dos_time.h"
#include "platform/pc.h"
#include "tests/dos/double_session.h"
#include "tests/e2e/tmux_pane.h"
#include "tests/support/payload_builder.h"
#include "tests/support/test_support.h"

namespace {

const std::string prefix = SFX_WINE_PREFIX;
const char exit_line[] = "sfxkit demo: installation complete.";
const char cancelled_line[] = "Installation cancelled: nothing was installed.";
const char warning_line[] =
    "WARNING: One or more files are DAMAGED.  Please contact the authors at:";
const char question_caption[] = "Enter the destination drive/dir";
const char completion_text[] = "Installation complete!";
const char overwrite_question[] = "This file exists already.  Overwrite [Y/N]?";
const char invalid_box[] = "Error: Invalid drive/directory.";
const char no_room_box[] = "Error: Not enough space on destination!";
// The destination hints the double and the Windows stub draw over the question's lower edge.
const char double_hint[] = " Use the form \"D:\\DIR\" ";
const char windows_hint[] = " A drive and folders, e.g. C:\\Program Files\\Frob ";

const DoubleKey enter = double_key_enter, esc = double_key_esc, any_key{'x', 0x2D};

struct StubSettings {
    bool overwrite_silently = true;
    bool stop_on_damage = true;
    std::int32_t required_free = 1000;
    std::string destination; // empty: the stub's own
};

Bytes text_bytes(const std::string& s) {
    return Bytes(s.begin(), s.end());
}

Bytes pattern(std::size_t n, unsigned seed) {
    Bytes b(n);
    std::uint32_t x = seed * 2654435761u + 1;
    for (std::size_t i = 0; i < n; ++i) {
        x ^= x << 13, x ^= x >> 17, x ^= x << 5;
        b[i] = std::uint8_t(x);
    }
    return b;
}

std::string sh_quoted(const std::string& s) {
    return "'" + s + "'";
}

Bytes installer(const std::vector<TestEntry>& entries, const StubSettings& s = {}) {
    Bytes stub = read_file_bytes(SFX_WINDOWS_STUB_PATH);
    long block = settings_block_at(stub);
    EXPECT_GE(block, 0) << "no settings block in SFXSTUB.W32";
    if (block >= 0) {
        stub[block + settings_overwrite_at] = s.overwrite_silently;
        stub[block + settings_stop_at] = s.stop_on_damage;
        for (int i = 0; i < 4; ++i)
            stub[block + settings_free_bytes_at + i] = std::uint8_t(s.required_free >> 8 * i);
        if (!s.destination.empty())
            std::strcpy(settings_text(stub.data() + block, SettingsText::destination),
                        s.destination.c_str());
    }
    return make_installer(stub, entries);
}

std::vector<TestEntry> fixture_entries() {
    std::vector<TestEntry> entries;
    for (const Lh5FixtureRow& row : read_lh5_fixtures(std::string(SFX_FIXTURES) + "/lh5"))
        entries.push_back(row.entry);
    return entries;
}

time_t berlin_stamp(std::uint16_t time, std::uint16_t date) {
    ZoneScope zone("Europe/Berlin");
    return time_t(dos_stamp_to_time(time, date));
}

time_t modified(const std::string& path) {
    struct stat st {};
    return stat(path.c_str(), &st) == 0 ? st.st_mtime : -1;
}

// The pane's shell: a line of its own, the installer under wine (arguments as given), its exit
// status.
std::string pane_script(const std::string& arguments = "") {
    return "export WINEPREFIX=" + sh_quoted(prefix) +
           " WINEDEBUG=-all TZ=Europe/Berlin LANG=C.UTF-8\n"
           "trap : INT QUIT\n"
           "printf 'before-the-installer\\n'\n"
           "wine SETUP.EXE " +
           arguments +
           "\n"
           "echo \"[exit $?]\"\n"
           "exec sleep 3600\n";
}

// A grid as the pane shows it: code page 437 glyphs, a row a line, trailing blanks cut; the
// double's destination hint replaced by the Windows stub's, the one text the two draw apart.
std::string grid_text(const Bytes& grid) {
    std::string text;
    for (int y = 0; y < pc_rows; ++y) {
        std::string row;
        for (int x = 0; x < pc_columns; ++x)
            row += cp437_utf8(grid[std::size_t(y * pc_columns + x) * 2]);
        while (!row.empty() && row.back() == ' ') row.pop_back();
        text += row + "\n";
    }
    std::string edge; // the question's lower edge under the longer hint
    for (std::size_t i = std::strlen(double_hint); i < std::strlen(windows_hint); ++i) edge += "─";
    std::size_t at = text.find(double_hint + edge);
    if (at != std::string::npos)
        text.replace(at, std::strlen(double_hint) + edge.size(), windows_hint);
    return text;
}

// The keys of a script as tmux sends them; Home and End in the forms wine's console reads.
void send_key(TmuxPane& pane, const DoubleKey& key) {
    if (key.character == pc_key::enter) {
        pane.keys({"Enter"});
    } else if (key.character == pc_key::esc) {
        pane.keys({"Escape"});
    } else if (key.character == pc_key::backspace) {
        pane.keys({"BSpace"});
    } else if (key.character == 0 && (key.scan == pc_key::home || key.scan == pc_key::end)) {
        run_program(pane.tmux({"send-keys", "-t", pane.target, "-H", "1b", "5b",
                               key.scan == pc_key::home ? "48" : "46"}));
    } else if (key.character == 0 && key.scan == pc_key::left) {
        pane.keys({"Left"});
    } else {
        pane.type(std::string(1, char(key.character)));
    }
}

// The pane's text without the empty rows below its last line.
std::string trimmed(std::string text) {
    while (!text.empty() && text.back() == '\n') text.pop_back();
    return text;
}

bool wait_for_screen(TmuxPane& pane, const std::string& want, int timeout_ms = 15000) {
    auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout_ms);
    while (std::chrono::steady_clock::now() < until) {
        if (pane.screen() == want) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(40));
    }
    return false;
}

class WineInstaller : public ::testing::Test {
  protected:
    void SetUp() override {
        if (!host_file_exists(SFX_WINDOWS_STUB_PATH))
            GTEST_SKIP() << SFX_WINDOWS_STUB_PATH
                         << " was not built (no MinGW-w64 cross compiler: scripts/setup.sh)";
        int status = 0;
        run_program({"sh", "-c", "command -v wine"}, &status);
        if (status != 0) GTEST_SKIP() << "wine is not installed (scripts/setup.sh installs it)";
        if (!host_file_exists(prefix + "/system.reg"))
            GTEST_SKIP() << "no wine prefix at " << prefix
                         << " (scripts/wine_prefix.sh makes it; wine32:i386 must be installed)";
        ASSERT_TRUE(tmux_available());
    }

    void write_setup(const Bytes& file) { write_file_bytes(dir_ / "SETUP.EXE", file); }

    // Runs the installer in a pane with the keys, and at every key read compares the pane with
    // the double's screen for the same installer and keys; then waits for the exit line.
    std::string run_compared(const Bytes& file, const std::vector<DoubleKey>& keys,
                             const std::function<void()>& prepare = {}) {
        write_setup(file);
        DoubleOutcome expected = run_on_double(file, keys, prepare);
        EXPECT_EQ(expected.screens.size(), keys.size());
        TmuxPane pane(dir_.path, pane_script());
        for (std::size_t i = 0; i < keys.size() && i < expected.screens.size(); ++i) {
            std::string want = grid_text(expected.screens[i]);
            EXPECT_TRUE(wait_for_screen(pane, want)) << "key read " << i << ": want\n"
                                                     << want << "got\n"
                                                     << pane.screen();
            send_key(pane, keys[i]);
        }
        EXPECT_TRUE(pane.wait_for_text("[exit ", 20000)) << pane.screen();
        return pane.screen();
    }

    TempDir dir_;
};

// The default destination lies in the prefix's C:, which no other case uses.
const std::string default_destination = prefix + "/drive_c/SFXDEMO";

} // namespace

// The independent archiver's streams into the default destination: every byte, every date in
// the zone's time of that day, the screens the double draws, the user's console back with the
// exit text under it.
TEST_F(WineInstaller, InstallsTheFixtureArchivesIntoTheDefaultDestination) {
    remove_tree(default_destination);
    std::vector<TestEntry> entries = fixture_entries();
    ASSERT_GE(entries.size(), 7u);
    entries[0].time = dos_words_time(23, 59, 58);
    entries[0].date = dos_words_date(2099, 12, 31);
    entries[1].date = dos_words_date(1980, 1, 1);
    entries[2].date = dos_words_date(2021, 1, 15); // winter time, where the others are summer's
    std::string shown = run_compared(installer(entries), {enter, enter, any_key});
    EXPECT_EQ(trimmed(shown), std::string(exit_line) + "\n[exit 0]")
        << "the console did not come back";
    for (const TestEntry& e : entries) {
        SCOPED_TRACE(e.name);
        std::string path = default_destination + "/" + e.name;
        EXPECT_TRUE(read_file_bytes(path) == e.data);
        EXPECT_EQ(modified(path), berlin_stamp(e.time, e.date));
    }
    remove_tree(default_destination);
}

// The tree under its long names, case kept, in a nested destination made from scratch whose
// names have blanks and lower case, typed as a Windows user types it.
TEST_F(WineInstaller, InstallsATreeIntoANestedDestinationTypedWithBlanks) {
    std::vector<SampleTreeFile> files;
    std::vector<SampleTreeFolder> folders;
    write_setup(installer(sample_tree(&files, &folders)));
    TmuxPane pane(dir_.path, pane_script());
    ASSERT_TRUE(pane.wait_for_text("Press any key", 20000)) << pane.screen();
    pane.keys({"Enter"});
    ASSERT_TRUE(pane.wait_for_text(question_caption)) << pane.screen();
    pane.keys({"C-u"});
    pane.type("Program Files\\Frob Two\\sub");
    ASSERT_TRUE(pane.wait_for_text("Program Files\\Frob Two\\sub ")) << pane.screen();
    pane.keys({"Enter"});
    ASSERT_TRUE(pane.wait_for_text(completion_text, 20000)) << pane.screen();
    pane.keys({"Enter"});
    ASSERT_TRUE(pane.wait_for_text("[exit 0]")) << pane.screen();
    const std::string top = dir_ / "Program Files/Frob Two/sub";
    // Each folder is dated after its files, which would have dated it now.
    for (const SampleTreeFolder& f : folders) {
        SCOPED_TRACE(f.long_path);
        EXPECT_TRUE(host_dir_exists(top + "/" + f.long_path));
        EXPECT_EQ(modified(top + "/" + f.long_path), berlin_stamp(f.time, f.date));
    }
    for (const SampleTreeFile& f : files) {
        SCOPED_TRACE(f.long_path);
        EXPECT_TRUE(read_file_bytes(top + "/" + f.long_path) == f.data);
        EXPECT_EQ(modified(top + "/" + f.long_path), berlin_stamp(f.time, f.date));
    }
}

// A drive Windows does not have is refused with the box, and the next answer is taken.
TEST_F(WineInstaller, AnInvalidDriveThenAGoodOne) {
    write_setup(installer({TestEntry("README.TXT", text_bytes("hello\r\n"))}));
    TmuxPane pane(dir_.path, pane_script());
    ASSERT_TRUE(pane.wait_for_text("Press any key", 20000)) << pane.screen();
    pane.keys({"Enter"});
    ASSERT_TRUE(pane.wait_for_text(question_caption)) << pane.screen();
    pane.keys({"C-u"});
    pane.type("Q:\\NOWHERE");
    pane.keys({"Enter"});
    ASSERT_TRUE(pane.wait_for_text(invalid_box)) << pane.screen();
    pane.keys({"Enter"});
    ASSERT_TRUE(pane.wait_for_text(question_caption)) << pane.screen();
    pane.keys({"C-u"});
    pane.type("GOOD");
    pane.keys({"Enter"});
    ASSERT_TRUE(pane.wait_for_text(completion_text, 20000)) << pane.screen();
    pane.keys({"Enter"});
    ASSERT_TRUE(pane.wait_for_text("[exit 0]")) << pane.screen();
    EXPECT_EQ(read_host_file(dir_ / "GOOD/README.TXT"), "hello\r\n");
}

// A drive of 256 KB (a tmpfs on the folder the prefix maps to R:) cannot take an installer that
// needs 1 MB: the box, and nothing is written there; the answer after it installs.
TEST_F(WineInstaller, ADriveWithoutRoomThenOneWithRoom) {
    std::string small = prefix + "/small-drive";
    ASSERT_TRUE(host_dir_exists(small)) << "scripts/wine_prefix.sh makes it";
    if (mount("tmpfs", small.c_str(), "tmpfs", 0, "size=256k") != 0)
        GTEST_SKIP() << "a small tmpfs cannot be mounted here (needs root)";
    StubSettings s;
    s.required_free = 1 << 20;
    write_setup(installer({TestEntry("README.TXT", text_bytes("hello\r\n"))}, s));
    TmuxPane pane(dir_.path, pane_script());
    EXPECT_TRUE(pane.wait_for_text("Press any key", 20000)) << pane.screen();
    pane.keys({"Enter"});
    EXPECT_TRUE(pane.wait_for_text(question_caption)) << pane.screen();
    pane.keys({"C-u"});
    pane.type("R:\\FROB");
    pane.keys({"Enter"});
    EXPECT_TRUE(pane.wait_for_text(no_room_box)) << pane.screen();
    pane.keys({"Enter"});
    pane.keys({"C-u"});
    std::string roomy = "Z:" + dir_.path + "/ROOMY"; // R: is the current drive now
    std::replace(roomy.begin(), roomy.end(), '/', '\\');
    pane.type(roomy);
    pane.keys({"Enter"});
    EXPECT_TRUE(pane.wait_for_text(completion_text, 20000)) << pane.screen();
    pane.keys({"Enter"});
    EXPECT_TRUE(pane.wait_for_text("[exit 0]")) << pane.screen();
    EXPECT_FALSE(host_file_exists(small + "/FROB/README.TXT"));
    EXPECT_EQ(read_host_file(dir_ / "ROOMY/README.TXT"), "hello\r\n");
    umount(small.c_str());
}

// Without silent overwriting each existing file is asked about: N keeps the first, Y replaces
// the second; the same screens as the double's. The question names the file that stands there
// in its own letters (a.txt where A.TXT goes), as the folder stores it.
TEST_F(WineInstaller, OverwriteQuestionAnsweredNThenY) {
    StubSettings s;
    s.overwrite_silently = false;
    s.destination = "C:\\FROBNY";
    std::string target = prefix + "/drive_c/FROBNY";
    remove_tree(target);
    mkdir(target.c_str(), 0755);
    write_host_file(target + "/a.txt", "old a");
    write_host_file(target + "/B.TXT", "old b");
    Bytes file = installer(
        {TestEntry("A.TXT", text_bytes("new a")), TestEntry("B.TXT", text_bytes("new b"))}, s);
    std::string shown = run_compared(file, {enter, enter, {'n', 0x31}, {'y', 0x15}, any_key}, [] {
        mkdir(double_host_path(2, "FROBNY").c_str(), 0755);
        write_host_file(double_host_path(2, "FROBNY\\a.txt"), "old a");
        write_host_file(double_host_path(2, "FROBNY\\B.TXT"), "old b");
    });
    EXPECT_NE(shown.find("[exit 0]"), std::string::npos) << shown;
    EXPECT_EQ(read_host_file(target + "/a.txt"), "old a");
    EXPECT_EQ(read_host_file(target + "/B.TXT"), "new b");
    remove_tree(target);
}

// A file whose CRC does not match: the warning box, the file removed and named with the warning
// on the console, status 1.
TEST_F(WineInstaller, DamagedPayloadGivesTheWarningAndRemovesTheFile) {
    StubSettings s;
    s.destination = "C:\\FROBDMG";
    std::string target = prefix + "/drive_c/FROBDMG";
    remove_tree(target);
    TestEntry bad("BAD.TXT", text_bytes("these bytes are not what the CRC says"));
    bad.crc = 0x1234;
    std::string shown = run_compared(installer({TestEntry("GOOD.TXT", text_bytes("fine")), bad}, s),
                                     {enter, enter, any_key});
    EXPECT_NE(shown.find(warning_line), std::string::npos) << shown;
    EXPECT_NE(shown.find("BAD.TXT: "), std::string::npos) << shown;
    EXPECT_NE(shown.find("[exit 1]"), std::string::npos) << shown;
    EXPECT_EQ(shown.find(exit_line), std::string::npos) << shown;
    EXPECT_EQ(read_host_file(target + "/GOOD.TXT"), "fine");
    EXPECT_FALSE(host_file_exists(target + "/BAD.TXT"));
    remove_tree(target);
}

// Esc at the title: the user's console back with the one line, status 3, nothing made; with the
// standard output in a file, the line goes there and the console still comes back.
TEST_F(WineInstaller, EscAtTheTitleHandsTheConsoleBack) {
    StubSettings s;
    s.destination = "C:\\FROBESC";
    Bytes file = installer({TestEntry("README.TXT", text_bytes("hello\r\n"))}, s);
    std::string shown = run_compared(file, {esc});
    EXPECT_EQ(trimmed(shown), std::string(cancelled_line) + "\n[exit 3]")
        << "the console did not come back";
    EXPECT_FALSE(host_dir_exists(prefix + "/drive_c/FROBESC"));

    TmuxPane pane(dir_.path, pane_script("> OUT.TXT"));
    ASSERT_TRUE(pane.wait_for_text("Press any key", 20000)) << pane.screen();
    pane.keys({"Escape"});
    ASSERT_TRUE(pane.wait_for_text("[exit 3]")) << pane.screen();
    EXPECT_EQ(pane.screen().find("▒"), std::string::npos) << "the console did not come back";
    EXPECT_EQ(read_host_file(dir_ / "OUT.TXT"), std::string(cancelled_line) + "\r\n");
}

// A stub without payload prints its line and draws nothing.
TEST_F(WineInstaller, NoPayloadPrintsTheNoDataLine) {
    write_setup(read_file_bytes(SFX_WINDOWS_STUB_PATH));
    TmuxPane pane(dir_.path, pane_script());
    ASSERT_TRUE(pane.wait_for_text("[exit ", 20000)) << pane.screen();
    EXPECT_NE(pane.screen().find("before-the-installer\nError: SFX has no data!\n[exit 1]"),
              std::string::npos)
        << pane.screen();
}

// Ctrl-C in the middle of a large file: that file is removed and named, the one before it
// kept, the user's console back, status 130.
TEST_F(WineInstaller, CtrlCMidFileRemovesItAndHandsTheConsoleBack) {
    StubSettings s;
    s.destination = "C:\\FROBBRK";
    s.required_free = 0;
    std::string target = prefix + "/drive_c/FROBBRK";
    remove_tree(target);
    // Stored as literals, the large file decodes slowly enough to be caught half written.
    write_setup(installer({TestEntry("FIRST.TXT", text_bytes("whole")),
                           TestEntry("LARGE.DAT", pattern(24u << 20, 7))},
                          s));
    TmuxPane pane(dir_.path, pane_script());
    ASSERT_TRUE(pane.wait_for_text("Press any key", 20000)) << pane.screen();
    pane.keys({"Enter"});
    ASSERT_TRUE(pane.wait_for_text(question_caption)) << pane.screen();
    pane.keys({"Enter"});
    // The file is written under a name of its own until it is whole and closed.
    auto large_ones = [&] {
        int n = 0;
        for (const std::string& name : names_in(target)) n += name.rfind("LARGE.DAT", 0) == 0;
        return n;
    };
    auto until = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (large_ones() == 0 && std::chrono::steady_clock::now() < until)
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    ASSERT_EQ(large_ones(), 1) << pane.screen();
    pane.keys({"C-c"});
    ASSERT_TRUE(pane.wait_for_text("[exit ", 20000)) << pane.screen();
    std::string shown = pane.screen();
    EXPECT_NE(shown.find("[exit 130]"), std::string::npos) << shown;
    EXPECT_NE(shown.find("Removed the incomplete file C:\\FROBBRK\\LARGE.DAT"), std::string::npos)
        << shown;
    EXPECT_EQ(shown.find("▒"), std::string::npos) << "the console did not come back";
    EXPECT_EQ(large_ones(), 0) << "the incomplete file is still there";
    EXPECT_EQ(read_host_file(target + "/FIRST.TXT"), "whole");
    remove_tree(target);
}

// A link at a target's name, to a file outside the destination: the link is replaced by the
// new file, and the file it led to keeps its bytes.
TEST_F(WineInstaller, ALinkAtATargetsNameIsReplacedNotWrittenThrough) {
    std::string outside = dir_ / "outside.txt";
    write_host_file(outside, "keep me");
    mkdir((dir_ / "OUT").c_str(), 0755);
    ASSERT_EQ(symlink(outside.c_str(), (dir_ / "OUT/README.TXT").c_str()), 0);
    write_setup(installer({TestEntry("README.TXT", text_bytes("new"))}));
    TmuxPane pane(dir_.path, pane_script("--target OUT"));
    ASSERT_TRUE(pane.wait_for_text("[exit ", 20000)) << pane.screen();
    EXPECT_NE(pane.screen().find("[exit 0]"), std::string::npos) << pane.screen();
    struct stat st {};
    ASSERT_EQ(lstat((dir_ / "OUT/README.TXT").c_str(), &st), 0);
    EXPECT_TRUE(S_ISREG(st.st_mode)) << "the link is still there";
    EXPECT_EQ(read_host_file(dir_ / "OUT/README.TXT"), "new");
    EXPECT_EQ(read_host_file(outside), "keep me");
}

// The command line as on Linux, and /? as Windows users type it: the output redirected to a
// file keeps its text, and each run's status is the one it documents.
TEST_F(WineInstaller, CommandLineListCheckTargetAndTheirStatuses) {
    TestEntry bad("BAD.TXT", text_bytes("not what the CRC says"));
    bad.crc = 0x1234;
    write_file_bytes(dir_ / "GOOD.EXE", installer({TestEntry("README.TXT", text_bytes("hi"))}));
    write_file_bytes(dir_ / "BAD.EXE", installer({TestEntry("README.TXT", text_bytes("hi")), bad}));
    // A name that comes twice with nobody to ask refuses the install before anything is written.
    StubSettings asking;
    asking.overwrite_silently = false;
    write_file_bytes(dir_ / "TWICE.EXE", installer({TestEntry("README.TXT", text_bytes("one")),
                                                    TestEntry("README.TXT", text_bytes("two"))},
                                                   asking));
    struct Case {
        const char* program;
        const char* arguments;
        int status;
        const char* output; // in standard output
    };
    const Case cases[] = {
        {"GOOD.EXE", "--list", 0, "README.TXT"},
        {"GOOD.EXE", "--check", 0, "1 file, all sound"},
        {"BAD.EXE", "--check", 1, "2 files, 1 damaged"},
        {"GOOD.EXE", "--target \"Frob Dir\\deep\"", 0, "1 file installed in Frob Dir\\deep"},
        {"BAD.EXE", "--target BADOUT", 1, "README.TXT"},
        {"TWICE.EXE", "--target \"Twice Dir\\made\"", 1, ""},
        {"GOOD.EXE", "/?", 0, "usage: GOOD.EXE"},
        {"GOOD.EXE", "--frob", 2, ""},
        {"GOOD.EXE", "--overwrite", 2, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.program) + " " + c.arguments);
        int status = -1;
        std::string out =
            run_program({"sh", "-c",
                         "cd " + sh_quoted(dir_.path) + " && WINEPREFIX=" + sh_quoted(prefix) +
                             " WINEDEBUG=-all wine " + c.program + " " + c.arguments +
                             " > out.txt; s=$?; "
                             "cat out.txt; exit $s"},
                        &status);
        EXPECT_EQ(status, c.status) << out;
        EXPECT_NE(out.find(c.output), std::string::npos) << out;
    }
    EXPECT_EQ(read_host_file(dir_ / "Frob Dir/deep/README.TXT"), "hi");
    EXPECT_FALSE(host_file_exists(dir_ / "BADOUT/BAD.TXT"));
    // The refused install took back the folders it made, after leaving the one it had entered.
    EXPECT_FALSE(host_dir_exists(dir_ / "Twice Dir")) << "the made folders were left";
}
