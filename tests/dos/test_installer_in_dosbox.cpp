// The installer on MS-DOS: SFXSTUB.EXE with payloads behind it, run in DOSBox with the keyboard
// robot. Each case runs the same installer file with the same keys on the test double as well:
// the screens at every key read must be equal cell for cell, and the console output byte for
// byte, so the goldens and scenarios of the double speak for DOS too. What only DOS shows is
// checked here: the files on the mounted drives, the screen and cursor handed back, and the
// date and time words passed to DOS (DOSBox 0.74 accepts the set-date call without changing
// the file, so the words are read from the robot's record of the call instead of the file).
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <functional>
#include <iterator>
#include <sstream>

#include "payload/settings.h"
#include "platform/dos/mono_attributes.h"
#include "platform/pc.h"
#include "tests/dos/dosbox_session.h"
#include "tests/dos/double_session.h"
#include "tests/support/test_support.h"

namespace {

constexpr int drive_c = 2, drive_d = 3;
// The free space DOSBox 0.74 reports through int 21h AH=36h on a drive mounted with -freesize 1
// (and 2), as its DIR command shows it too: the counts the installer's requirement is put
// against.
constexpr std::int32_t free_of_freesize_1 = 1040384; // 16 clusters of 127 x 512 bytes
constexpr std::int32_t free_of_freesize_2 = 2080768; // 32 clusters of 127 x 512 bytes

const std::string exit_line = "sfxkit demo: installation complete.\r\n";
const std::string cancelled_line = "Installation cancelled: nothing was installed.\r\n";
const std::string damage_lines =
    "WARNING: One or more files are DAMAGED.  Please contact the authors at:\r\n"
    "The sfxkit team, phone 555-0100\r\n";

const DoubleKey enter = double_key_enter, esc = double_key_esc, any_key{'x', 0x2D};

struct StubSettings {
    bool overwrite_silently = true;
    bool stop_on_damage = true;
    std::int32_t required_free = 500000;
};

Bytes text_bytes(const std::string& s) {
    return Bytes(s.begin(), s.end());
}

Bytes pattern(std::size_t n, unsigned seed) {
    Bytes b(n);
    for (std::size_t i = 0; i < n; ++i) b[i] = std::uint8_t((i * 13 + seed) ^ (i >> 7));
    return b;
}

// Keys that clear the default destination from the field and type another.
std::vector<DoubleKey> retype(const std::string& destination) {
    std::vector<DoubleKey> keys(16, double_key_backspace);
    for (char c : destination) keys.push_back({std::uint8_t(c), 0});
    keys.push_back(enter);
    return keys;
}

std::vector<DoubleKey> keys_of(std::initializer_list<std::vector<DoubleKey>> parts) {
    std::vector<DoubleKey> keys;
    for (const std::vector<DoubleKey>& part : parts)
        keys.insert(keys.end(), part.begin(), part.end());
    return keys;
}

// The independent archiver's streams with their originals and stamps.
std::vector<TestEntry> fixture_entries() {
    std::vector<TestEntry> entries;
    for (const Lh5FixtureRow& row : read_lh5_fixtures(std::string(SFX_FIXTURES) + "/lh5"))
        entries.push_back(row.entry);
    return entries;
}

class DosInstallerTest : public ::testing::Test {
  protected:
    void SetUp() override {
        if (dosbox_path().empty())
            GTEST_SKIP() << "dosbox is not installed (apt-get install dosbox)";
        if (!host_file_exists(SFX_DOS_STUB_PATH))
            GTEST_SKIP() << SFX_DOS_STUB_PATH << " was not built";
        ASSERT_TRUE(dos_programs_built()) << "the robot programs were not assembled";
        session_.drives = {{'c', dir_ / "c", ""}};
        mkdir_host(dir_ / "c");
    }

    static void mkdir_host(const std::string& path) { mkdir(path.c_str(), 0755); }

    // The built stub with its settings changed, the entries behind it.
    Bytes installer(const std::vector<TestEntry>& entries, const StubSettings& s = {}) {
        Bytes stub = read_file_bytes(SFX_DOS_STUB_PATH);
        long block = settings_block_at(stub);
        EXPECT_GE(block, 0) << "no settings block in SFXSTUB.EXE";
        if (block >= 0) {
            stub[block + settings_overwrite_at] = s.overwrite_silently;
            stub[block + settings_stop_at] = s.stop_on_damage;
            for (int i = 0; i < 4; ++i)
                stub[block + settings_free_bytes_at + i] = std::uint8_t(s.required_free >> 8 * i);
        }
        return make_installer(stub, entries);
    }

    // Runs the installer as C:\<session program> in DOSBox (in the session directory dir, the
    // test's own when empty) and on the double (prepared by prepare) with the same keys, and checks
    // that both showed the same screens and printed the same lines.
    DosOutcome run_both(const Bytes& file, const std::vector<DoubleKey>& keys,
                        const std::function<void()>& prepare = {}, std::string dir = "") {
        if (dir.empty()) dir = dir_.path;
        std::string program = session_.program;
        std::replace(program.begin(), program.end(), '\\', '/');
        for (const DosDrive& d : session_.drives)
            if (d.letter == 'c')
                write_host_file(d.host_dir + "/" + program, std::string(file.begin(), file.end()));
        session_.keys = keys;
        DosOutcome dos = run_in_dosbox(session_, dir);
        EXPECT_TRUE(dos.finished) << "DOSBox did not end in time:\n" << dos.log;
        DoubleOutcome expected = run_on_double(file, keys, prepare);
        if (session_.machine == "hercules")
            for (Bytes& screen : expected.screens)
                for (std::size_t at = 1; at < screen.size(); at += 2)
                    screen[at] = mono_attribute(screen[at]);
        EXPECT_TRUE(same_screens(dos.screens, expected.screens));
        EXPECT_EQ(dos.console, expected.console);
        return dos;
    }

    std::string on_c(const std::string& path) { return dir_ / ("c/" + path); }

    TempDir dir_;
    DosSession session_;
};

// The screen and cursor handed back: the screen as DOS showed it before the installer (its
// standard output goes to a file here; a line on standard error, printed, is the one row that
// differs), the cursor shape 6-7 and the video mode untouched.
void expect_handed_back(const DosOutcome& dos, std::uint8_t video_mode = 3,
                        const std::string& printed = "") {
    ASSERT_EQ(dos.after.size(), std::size_t(pc_screen_bytes));
    ASSERT_EQ(dos.before.size(), std::size_t(pc_screen_bytes));
    if (printed.empty()) {
        EXPECT_TRUE(dos.after == dos.before) << "the screen was not restored";
    } else {
        int rows_changed = 0;
        for (int y = 0; y < pc_rows; ++y) {
            const std::size_t at = std::size_t(y * pc_columns * 2), row = pc_columns * 2;
            if (std::memcmp(&dos.after[at], &dos.before[at], row) == 0) continue;
            ++rows_changed;
            std::string text;
            for (std::size_t x = 0; x < printed.size(); ++x) text += char(dos.after[at + 2 * x]);
            EXPECT_EQ(text, printed) << "row " << y + 1;
        }
        EXPECT_EQ(rows_changed, 1) << "the screen was not restored";
    }
    ASSERT_EQ(dos.state.size(), 6u);
    EXPECT_EQ(dos.state[0], 6);
    EXPECT_EQ(dos.state[1], 7);
    EXPECT_EQ(dos.state[4], video_mode);
}

} // namespace

TEST_F(DosInstallerTest, InstallsTheFixtureArchivesWithTheirDates) {
    std::vector<TestEntry> entries = fixture_entries();
    ASSERT_GE(entries.size(), 7u);
    entries[0].time = dos_words_time(23, 59, 58);
    entries[0].date = dos_words_date(2099, 12, 31);
    entries[1].date = dos_words_date(1980, 1, 1);
    DosOutcome dos = run_both(installer(entries), {enter, enter, any_key});
    EXPECT_TRUE(grid_matches_golden(dos.screens.at(0), "title"));
    EXPECT_EQ(dos.console, exit_line);
    ASSERT_EQ(dos.stamps.size(), entries.size());
    for (std::size_t i = 0; i < entries.size(); ++i) {
        const TestEntry& e = entries[i];
        SCOPED_TRACE(e.name);
        EXPECT_TRUE(read_file_bytes(on_c("SFXDEMO/" + e.name)) == e.data);
        EXPECT_EQ(dos.stamps[i].path, "C:\\SFXDEMO\\" + e.name);
        EXPECT_EQ(dos.stamps[i].time, e.time);
        EXPECT_EQ(dos.stamps[i].date, e.date);
    }
    expect_handed_back(dos);
    EXPECT_EQ(dos.current_dir, "C:\\SFXDEMO") << "DOS is left in the destination";
}

// The DOS stub installs the tree under its 8.3 names, the empty folder too, every byte and date;
// a path beyond DOS's 64 characters of directory is damage, named, never cut. (Only DOS runs
// here: the double writes the long names.)
TEST_F(DosInstallerTest, InstallsATreeUnderItsDosNames) {
    std::vector<SampleTreeFile> files;
    std::vector<SampleTreeFolder> folders;
    std::vector<TestEntry> entries = sample_tree(&files, &folders);
    // C:\SFXDEMO\ and seven folders of eight letters: 73 characters of directory.
    for (int depth = 0; depth < 7; ++depth)
        entries.push_back(folder_entry("DEEPDEEP", std::uint8_t(depth)));
    entries.push_back(tree_file("FAR.TXT", 7, "", {'f'}));
    session_.keys = {enter, enter, any_key};
    std::string program = session_.program;
    std::replace(program.begin(), program.end(), '\\', '/');
    Bytes file = installer(entries, {true, false, 0});
    write_host_file(on_c(program), std::string(file.begin(), file.end()));
    DosOutcome dos = run_in_dosbox(session_, dir_.path);
    ASSERT_TRUE(dos.finished) << dos.log;
    EXPECT_NE(dos.console.find("DEEPDEEP: refused: DOS path too long"), std::string::npos)
        << dos.console;
    ASSERT_EQ(dos.stamps.size(), files.size());
    for (std::size_t i = 0; i < files.size(); ++i) {
        const SampleTreeFile& f = files[i];
        SCOPED_TRACE(f.dos_path);
        std::string host = f.dos_path;
        std::replace(host.begin(), host.end(), '\\', '/');
        EXPECT_TRUE(read_file_bytes(on_c("SFXDEMO/" + host)) == f.data);
        EXPECT_EQ(dos.stamps[i].path, "C:\\SFXDEMO\\" + f.dos_path);
        EXPECT_EQ(dos.stamps[i].time, f.time);
        EXPECT_EQ(dos.stamps[i].date, f.date);
    }
    for (const SampleTreeFolder& f : folders) {
        std::string host = f.dos_path;
        std::replace(host.begin(), host.end(), '\\', '/');
        EXPECT_TRUE(host_dir_exists(on_c("SFXDEMO/" + host))) << f.dos_path;
    }
    EXPECT_FALSE(host_file_exists(on_c("SFXDEMO/Data"))) << "no long name on DOS";
}

// DOS gives a program 20 file handles: one left open per entry would end a long payload early.
// The installer is also started by a relative path from another directory, so it must find
// itself by the full path DOS passes, not by the current directory.
TEST_F(DosInstallerTest, ManyEntriesFromAnInstallerInASubdirectory) {
    std::vector<TestEntry> entries;
    for (int i = 0; i < 40; ++i) {
        char name[24];
        std::snprintf(name, sizeof name, "FILE%02d.DAT", i);
        entries.push_back({name, pattern(100 + i * 37, unsigned(i)), dos_words_time(12, i, 0)});
    }
    entries[0].data.clear(); // an empty file: a write of 0 bytes means "cut here" to DOS
    entries[1].data.resize(1);
    session_.program = "DISKS\\DISK1\\SETUP.EXE";
    DosOutcome dos = run_both(installer(entries), {enter, enter, any_key});
    EXPECT_EQ(dos.console, exit_line);
    ASSERT_EQ(dos.stamps.size(), entries.size());
    for (std::size_t i = 0; i < entries.size(); ++i) {
        SCOPED_TRACE(entries[i].name);
        EXPECT_TRUE(read_file_bytes(on_c("SFXDEMO/" + entries[i].name)) == entries[i].data);
        EXPECT_EQ(dos.stamps[i].time, entries[i].time);
    }
}

// Keys typed ahead reach the installer through the real BIOS too; an arrow at the title is
// two reads there as well: 0, then its scan code 50h, which the field takes as the letter P.
TEST_F(DosInstallerTest, KeysFromTheBiosBufferExtendedKeyAtTheTitle) {
    session_.keys_in_bios_buffer = true;
    session_.timeout_seconds = 60;
    DosOutcome dos = run_both(installer({{"A.TXT", text_bytes("typed ahead")}}),
                              {double_key_down, enter, any_key});
    EXPECT_EQ(read_host_file(on_c("SFXDEMOP/A.TXT")), "typed ahead");
    EXPECT_EQ(dos.console, exit_line);
}

// The demo as a user makes it: sfxkit build --dos with the demo's settings file over its files (the
// DOS stub it finds beside itself is the SFXSTUB.EXE of this build). Its destination question is
// the README's DOS screenshot (tests/dos/make_screenshot.sh).
TEST_F(DosInstallerTest, TheDemoBuiltBySfxkit) {
    if (std::string(SFX_SFXKIT_PATH).empty()) GTEST_SKIP() << "sfxkit is not part of this build";
    const std::string demo = std::string(SFX_SOURCE_DIR) + "/assets/demo/";
    const char* const names[] = {"ORDER.TXT", "README.TXT", "SQUARES.DAT"};
    std::string command = std::string("'") + SFX_SFXKIT_PATH + "' build -q --dos --config '" +
                          demo + "../demo.toml' -o '" + (dir_ / "DEMO.EXE") + "'";
    for (const char* name : names) command += " '" + demo + name + "'";
    ASSERT_EQ(std::system(command.c_str()), 0) << command;
    DosOutcome dos = run_both(read_file_bytes(dir_ / "DEMO.EXE"), {enter, enter, any_key});
    ASSERT_EQ(dos.stamps.size(), std::size(names));
    for (std::size_t i = 0; i < std::size(names); ++i) {
        SCOPED_TRACE(names[i]);
        EXPECT_TRUE(read_file_bytes(on_c(std::string("SFXDEMO/") + names[i])) ==
                    read_file_bytes(demo + names[i]));
        EXPECT_EQ(dos.stamps[i].path, std::string("C:\\SFXDEMO\\") + names[i]);
    }
    EXPECT_EQ(dos.console, exit_line);
}

TEST_F(DosInstallerTest, InvalidDriveThenANestedDestinationMadeFromScratch) {
    std::vector<DoubleKey> keys =
        keys_of({{enter}, retype("q:\\x"), {any_key}, retype("c:\\games\\new\\deep"), {any_key}});
    DosOutcome dos = run_both(installer({{"A.TXT", text_bytes("deep")}}), keys);
    EXPECT_EQ(read_host_file(on_c("GAMES/NEW/DEEP/A.TXT")), "deep");
    EXPECT_EQ(dos.console, exit_line);
}

TEST_F(DosInstallerTest, DriveWithoutRoomThenOneWithExactlyEnough) {
    // C: (-freesize 1) and D: (-freesize 2) against requirements just above and at their free
    // space: one byte short is refused, exactly enough is taken.
    struct Case {
        const char* what;
        std::int32_t required;
        const char* answer; // typed after the space error; "" when C: is accepted at once
        std::string installed;
        const char* current_dir;
    };
    const Case cases[] = {
        {"one byte short on C:, then D:", free_of_freesize_1 + 1, "d:\\app", "d/APP/A.TXT",
         "D:\\APP"},
        {"exactly enough on C:", free_of_freesize_1, "", "c/SFXDEMO/A.TXT", "C:\\SFXDEMO"},
        {"exactly enough on D:", free_of_freesize_2, "d:\\app", "d/APP/A.TXT", "D:\\APP"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        TempDir dir;
        session_.drives = {{'c', dir / "c", "-freesize 1"}, {'d', dir / "d", "-freesize 2"}};
        mkdir_host(dir / "c");
        mkdir_host(dir / "d");
        std::vector<DoubleKey> keys = {enter, enter};
        if (c.answer[0] != 0) keys = keys_of({keys, {any_key}, retype(c.answer)});
        keys.push_back(any_key);
        StubSettings s;
        s.required_free = c.required;
        DosOutcome dos = run_both(
            installer({{"A.TXT", text_bytes("room")}}, s), keys,
            [] {
                double_set_free_bytes(drive_c, free_of_freesize_1);
                double_set_drive_present(drive_d, true);
                double_set_free_bytes(drive_d, free_of_freesize_2);
            },
            dir.path);
        EXPECT_EQ(dos.console, exit_line);
        EXPECT_EQ(read_host_file(dir / c.installed), "room");
        EXPECT_EQ(dos.current_dir, c.current_dir);
    }
}

// A: is a floppy: a directory there is refused, the drive alone is taken and the files go to
// its root.
TEST_F(DosInstallerTest, FloppyDriveTakesOnlyItsRoot) {
    session_.drives.push_back({'a', dir_ / "a", "-t floppy"});
    mkdir_host(dir_ / "a");
    std::vector<DoubleKey> keys =
        keys_of({{enter}, retype("a:\\install"), {any_key}, retype("a:"), {any_key}});
    DosOutcome dos = run_both(installer({{"A.TXT", text_bytes("floppy")}}), keys);
    EXPECT_FALSE(host_dir_exists(dir_ / "a/INSTALL"));
    EXPECT_EQ(read_host_file(dir_ / "a/A.TXT"), "floppy");
    ASSERT_EQ(dos.stamps.size(), 1u);
    EXPECT_EQ(dos.stamps[0].path, "A:\\A.TXT");
    EXPECT_EQ(dos.current_dir, "A:\\") << "A: alone leaves A: current";
}

TEST_F(DosInstallerTest, OverwriteQuestionAnsweredNThenY) {
    write_host_file(on_c("SFXDEMO/KEEP.TXT"), "old keep");
    write_host_file(on_c("SFXDEMO/REPL.TXT"), "old repl");
    TestEntry keep{"KEEP.TXT", text_bytes("new keep"), dos_words_time(8, 15, 0),
                   dos_words_date(1999, 12, 31)};
    TestEntry repl{"REPL.TXT", text_bytes("new repl")};
    StubSettings s;
    s.overwrite_silently = false;
    DosOutcome dos =
        run_both(installer({keep, repl}, s), {enter, enter, {'n', 0x31}, {'y', 0x15}, any_key}, [] {
            write_host_file(double_host_path(drive_c, "SFXDEMO\\KEEP.TXT"), "old keep");
            write_host_file(double_host_path(drive_c, "SFXDEMO\\REPL.TXT"), "old repl");
        });
    EXPECT_EQ(read_host_file(on_c("SFXDEMO/KEEP.TXT")), "old keep");
    EXPECT_EQ(read_host_file(on_c("SFXDEMO/REPL.TXT")), "new repl");
    // The skipped file is stamped all the same.
    ASSERT_EQ(dos.stamps.size(), 2u);
    EXPECT_EQ(dos.stamps[0].path, "C:\\SFXDEMO\\KEEP.TXT");
    EXPECT_EQ(dos.stamps[0].time, keep.time);
    EXPECT_EQ(dos.stamps[0].date, keep.date);
    EXPECT_EQ(dos.stamps[1].path, "C:\\SFXDEMO\\REPL.TXT");
}

TEST_F(DosInstallerTest, DamagedPayloadGivesTheWarningBoxAndConsoleLines) {
    struct Case {
        const char* what;
        bool stop_on_damage;
        std::size_t stamps; // the damaged entry is removed, never stamped
    };
    const Case cases[] = {{"stop on damage", true, 0}, {"go on", false, 1}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        TempDir dir;
        session_.drives = {{'c', dir / "c", ""}};
        mkdir_host(dir / "c");
        TestEntry bad{"BAD.BIN", pattern(5000, 4)};
        bad.stream = literal_lh5_stream(bad.data);
        bad.stream[300] ^= 0x10;
        TestEntry good{"GOOD.BIN", pattern(3000, 5)};
        StubSettings s;
        s.stop_on_damage = c.stop_on_damage;
        DosOutcome dos = run_both(installer({bad, good}, s), {enter, enter, any_key}, {}, dir.path);
        EXPECT_EQ(dos.console,
                  damage_lines + "BAD.BIN: removed: its CRC-16 or size is not its header's\r\n");
        EXPECT_FALSE(host_file_exists(dir / "c/SFXDEMO/BAD.BIN"));
        EXPECT_EQ(host_file_exists(dir / "c/SFXDEMO/GOOD.BIN"), !c.stop_on_damage);
        EXPECT_EQ(dos.stamps.size(), c.stamps);
        expect_handed_back(dos);
    }
}

// A payload cut short: DOS reads fewer bytes than asked at its end, and that must show as damage.
TEST_F(DosInstallerTest, TruncatedPayloadIsDamagedNotComplete) {
    Bytes file = installer({{"A.BIN", pattern(20000, 7)}, {"B.BIN", pattern(100, 8)}});
    file.erase(file.end() - 5000, file.end());
    DosOutcome dos = run_both(file, {enter, enter, any_key});
    // The walk sees A.BIN's data block run past the end before anything is made.
    EXPECT_EQ(dos.console, damage_lines);
    expect_handed_back(dos);
}

TEST_F(DosInstallerTest, EscAtTheTitleHandsTheScreenBack) {
    DosOutcome dos = run_both(installer({{"A.TXT", text_bytes("a")}}), {esc});
    EXPECT_EQ(dos.screens.size(), 1u);
    EXPECT_EQ(dos.console, cancelled_line);
    EXPECT_FALSE(host_dir_exists(on_c("SFXDEMO")));
    expect_handed_back(dos);
    EXPECT_EQ(dos.current_dir, "C:\\");
}

// Esc in the destination field writes nothing, yet DOS is left in the destination when it
// exists already.
TEST_F(DosInstallerTest, EscAtTheDestinationStillEntersAnExistingOne) {
    mkdir_host(on_c("SFXDEMO"));
    DosOutcome dos = run_both(installer({{"A.TXT", text_bytes("a")}}), {enter, esc},
                              [] { mkdir_host(double_host_path(drive_c, "SFXDEMO")); });
    EXPECT_EQ(dos.console, cancelled_line);
    EXPECT_FALSE(host_file_exists(on_c("SFXDEMO/A.TXT")));
    EXPECT_EQ(dos.current_dir, "C:\\SFXDEMO");
    expect_handed_back(dos);
}

TEST_F(DosInstallerTest, NoPayloadPrintsTheNoDataLineAndTouchesNothing) {
    DosOutcome dos = run_both(read_file_bytes(SFX_DOS_STUB_PATH), {});
    EXPECT_EQ(dos.console, "Error: SFX has no data!\n");
    EXPECT_TRUE(dos.screens.empty());
    expect_handed_back(dos);
}

// Ctrl-C and Ctrl-Break end the run wherever it stands, as an interrupt ends the Linux stub: the
// screen and cursor found at start put back, the file being written removed (and named on
// standard error), exit code 130, nothing on standard output. During extraction the installer only
// looks at the keyboard, before it makes the file and after every chunk; the robot holds the Ctrl-C
// back from the first ten looks, so the break comes with part of the 300000-byte file written (37
// chunks).
TEST_F(DosInstallerTest, BreakingOffHandsBackAndLeavesNoPartialFile) {
    const DoubleKey ctrl_c{3, 0x2E}, ctrl_break{0, 0};
    struct Case {
        const char* what;
        std::vector<DoubleKey> keys;
        std::size_t reads;
        bool destination_made;
        const char* printed; // on standard error, which DOS writes to the screen
    };
    const Case cases[] = {
        {"Ctrl-C at the title", {ctrl_c}, 1, false, ""},
        {"Ctrl-Break in the field", {enter, ctrl_break}, 2, false, ""},
        {"Ctrl-C during a file", keys_of({{enter, enter}, robot_hold(10), {ctrl_c}}), 3, true,
         "Removed the incomplete file C:\\SFXDEMO\\BIG.BIN"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        TempDir dir;
        session_.drives = {{'c', dir / "c", ""}};
        mkdir_host(dir / "c");
        write_file_bytes(dir / "c/SETUP.EXE", installer({{"BIG.BIN", pattern(300000, 9)}}));
        session_.keys = c.keys;
        DosOutcome dos = run_in_dosbox(session_, dir.path);
        EXPECT_TRUE(dos.finished) << dos.log;
        EXPECT_EQ(dos.screens.size(), c.reads);
        EXPECT_EQ(dos.console, "");
        EXPECT_EQ(host_dir_exists(dir / "c/SFXDEMO"), c.destination_made);
        EXPECT_FALSE(host_file_exists(dir / "c/SFXDEMO/BIG.BIN"));
        EXPECT_TRUE(dos.stamps.empty());
        expect_handed_back(dos, 3, c.printed);
        EXPECT_EQ(dos.state.at(5), 130) << "exit code";
    }
}

// A file whose every byte is written and checked is whole, though DOS has not closed it yet (the
// run closes a file after it has made the next): a break keeps it and removes only the file not
// yet whole. A.TXT is one chunk, so the installer looks at the keyboard twice for it (before it
// makes the file, after the chunk); the Ctrl-C held back from those two comes where BIG.BIN is
// about to be made, from two more inside BIG.BIN.
TEST_F(DosInstallerTest, BreakingOffKeepsTheFilesAlreadyWhole) {
    const DoubleKey ctrl_c{3, 0x2E};
    const struct {
        const char* what;
        std::uint8_t held;
        const char* printed;
    } cases[] = {
        {"between the two files", 2, ""},
        {"inside the next file", 4, "Removed the incomplete file C:\\SFXDEMO\\BIG.BIN"},
    };
    const TestEntry first{"A.TXT", text_bytes("first\r\n")};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        TempDir dir;
        session_.drives = {{'c', dir / "c", ""}};
        mkdir_host(dir / "c");
        write_file_bytes(dir / "c/SETUP.EXE", installer({first, {"BIG.BIN", pattern(300000, 9)}}));
        session_.keys = keys_of({{enter, enter}, robot_hold(c.held), {ctrl_c}});
        DosOutcome dos = run_in_dosbox(session_, dir.path);
        EXPECT_TRUE(dos.finished) << dos.log;
        EXPECT_EQ(dos.console, "");
        EXPECT_EQ(read_host_file(dir / "c/SFXDEMO/A.TXT"), "first\r\n");
        ASSERT_EQ(dos.stamps.size(), 1u);
        EXPECT_EQ(dos.stamps[0].path, "C:\\SFXDEMO\\A.TXT");
        EXPECT_FALSE(host_file_exists(dir / "c/SFXDEMO/BIG.BIN"));
        expect_handed_back(dos, 3, c.printed);
        EXPECT_EQ(dos.state.at(5), 130) << "exit code";
    }
}

// At the completion or warning box every file is written and closed: a break there has nothing
// left to stop, so it closes the box as any key does, and the run ends as it would have: its
// lines on the console and its own exit code.
TEST_F(DosInstallerTest, BreakingOffAtTheLastBoxEndsAsAKeyWould) {
    const DoubleKey ctrl_c{3, 0x2E}, ctrl_break{0, 0};
    TestEntry bad{"BAD.BIN", pattern(5000, 4)};
    bad.stream = literal_lh5_stream(bad.data);
    bad.stream[300] ^= 0x10;
    const struct {
        const char* what;
        DoubleKey key;
        bool damaged;
        std::string console;
        int exit_code;
    } cases[] = {
        {"Ctrl-C at the completion box", ctrl_c, false, exit_line, 0},
        {"Ctrl-Break at the completion box", ctrl_break, false, exit_line, 0},
        {"Ctrl-C at the warning box", ctrl_c, true,
         damage_lines + "BAD.BIN: removed: its CRC-16 or size is not its header's\r\n", 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        TempDir dir;
        session_.drives = {{'c', dir / "c", ""}};
        mkdir_host(dir / "c");
        std::vector<TestEntry> entries = {{"A.TXT", text_bytes("here")}};
        if (c.damaged) entries.push_back(bad);
        // Held back from every look during extraction: the box's read is the first to get it.
        DosOutcome dos = run_both(
            installer(entries), keys_of({{enter, enter}, robot_hold(255), {c.key}}), {}, dir.path);
        EXPECT_EQ(dos.console, c.console);
        EXPECT_EQ(read_host_file(dir / "c/SFXDEMO/A.TXT"), "here");
        expect_handed_back(dos);
        EXPECT_EQ(dos.state.at(5), c.exit_code) << "exit code";
    }
}

// The forms a destination can take, each made and written to as DOS resolves it.
struct DestinationCase {
    const char* name;
    const char* typed;
    const char* installed; // host path of the file below the session directory
    const char* stamped;   // the path the installer opened it by: the absolute destination
    bool file_in_the_way;  // C:\SFXDEMO is a file, so the default is refused first
};

// What test listings show for a row: its name (a backslash there would confuse ctest's list).
void PrintTo(const DestinationCase& c, std::ostream* out) {
    *out << c.name;
}

class DosDestinationTest : public DosInstallerTest,
                           public ::testing::WithParamInterface<DestinationCase> {};

TEST_P(DosDestinationTest, MadeAndWrittenTo) {
    const DestinationCase& c = GetParam();
    std::vector<DoubleKey> keys = {enter};
    if (c.file_in_the_way) {
        write_host_file(on_c("SFXDEMO"), "a file");
        keys = keys_of({keys, {enter, any_key}});
    }
    keys = keys_of({keys, retype(c.typed), {any_key}});
    bool in_the_way = c.file_in_the_way;
    DosOutcome dos = run_both(installer({{"A.TXT", text_bytes("here")}}), keys, [in_the_way] {
        if (in_the_way) write_host_file(double_host_path(drive_c, "SFXDEMO"), "a file");
    });
    EXPECT_EQ(read_host_file(dir_ / c.installed), "here");
    ASSERT_EQ(dos.stamps.size(), 1u);
    EXPECT_EQ(dos.stamps[0].path, c.stamped);
}

const DestinationCase destination_cases[] = {
    {"Root", "\\", "c/A.TXT", "C:\\A.TXT", false},
    {"DriveRoot", "c:\\", "c/A.TXT", "C:\\A.TXT", false},
    {"DoubledBackslash", "c:\\\\games\\x", "c/GAMES/X/A.TXT", "C:\\GAMES\\X\\A.TXT", false},
    {"Relative", "games\\x", "c/GAMES/X/A.TXT", "C:\\GAMES\\X\\A.TXT", false},
    {"TrailingBackslash", "c:\\games\\", "c/GAMES/A.TXT", "C:\\GAMES\\A.TXT", false},
    {"FileInTheWay", "c:\\ok", "c/OK/A.TXT", "C:\\OK\\A.TXT", true},
    // DOS cuts names to 8.3 itself when it makes the directory, and the destination is then
    // kept as DOS names it.
    {"LongComponent", "c:\\directory.text", "c/DIRECTOR.TEX/A.TXT", "C:\\DIRECTOR.TEX\\A.TXT",
     false},
};
INSTANTIATE_TEST_SUITE_P(Forms, DosDestinationTest, ::testing::ValuesIn(destination_cases),
                         [](const ::testing::TestParamInfo<DestinationCase>& row) {
                             return std::string(row.param.name);
                         });

// The monochrome adapter: video memory at B000h, chosen by the BIOS mode byte 7, and each
// screen the colour one with the attributes that adapter shows (no blue text underlined, the
// destination field unlike its box).
TEST_F(DosInstallerTest, MonochromeAdapter) {
    session_.machine = "hercules";
    DosOutcome dos = run_both(installer({{"A.TXT", text_bytes("mono")}}), {enter, enter, any_key},
                              [] { double_set_video_mode(7); });
    ASSERT_GE(dos.screens.size(), 2u);
    for (const Bytes& screen : dos.screens)
        for (std::size_t at = 1; at < screen.size(); at += 2)
            ASSERT_NE(screen[at] & 0x77, 0x01) << "underlined at cell " << at / 2;
    // The destination field, row 12 from column 9 (0-based), and its box just left of it.
    const Bytes& destination = dos.screens.at(1);
    EXPECT_NE(destination[(12 * 80 + 9) * 2 + 1], destination[(12 * 80 + 7) * 2 + 1]);
    EXPECT_EQ(read_host_file(on_c("SFXDEMO/A.TXT")), "mono");
    expect_handed_back(dos, 7);
}

// The installer's command line on DOS, in its DOS forms and its Linux spellings: reports on
// standard output (redirected to a file here) with DOS line ends, the exit code as ERRORLEVEL,
// the screen untouched. An install goes to a DOS path and leaves DOS's current drive as it was.
TEST_F(DosInstallerTest, CommandLineForms) {
    TestEntry a{"A.TXT", text_bytes("alpha"), dos_words_time(10, 20, 30),
                dos_words_date(2001, 2, 3)};
    TestEntry b{"B.BIN", pattern(3000, 2), dos_words_time(23, 59, 58),
                dos_words_date(2099, 12, 31)};
    const std::string help_start = "usage: SETUP.EXE [/? | /L | /C | /T:DIR [/O | /S] [/Q]]\r\n";
    const struct {
        const char* what;
        const char* arguments;
        std::string console; // its start when `whole` is false
        bool whole;
        int exit_code;
        const char* installed; // the directory below C: the files went to, "" for none
    } cases[] = {
        {"help", "/?", help_start, false, 0, ""},
        {"help, Linux spelling", "--help", help_start, false, 0, ""},
        {"list", "--list",
         "A.TXT                  5  2001-02-03 10:20:30  6B4F\r\n"
         "B.BIN               3000  2099-12-31 23:59:58  5AE3\r\n2 files, 3005 bytes\r\n",
         true, 0, ""},
        {"check, lower case", "/c", "2 files, all sound\r\n", true, 0, ""},
        {"install with a colon", "/T:C:\\OUT", "A.TXT\r\nB.BIN\r\n2 files installed in C:\\OUT\r\n",
         true, 0, "OUT"},
        {"install, separate and relative, quiet", "/t sub\\dir /q",
         "2 files installed in sub\\dir\r\n", true, 0, "SUB/DIR"},
        {"install, Linux spellings", "--target c:\\lx --quiet --overwrite",
         "2 files installed in c:\\lx\r\n", true, 0, "LX"},
        {"unknown switch", "/X", "", true, 2, ""},
        {"two actions", "/L /C", "", true, 2, ""},
        {"target option alone", "/Q", "", true, 2, ""},
        {"target without a directory", "/T:", "", true, 2, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        TempDir dir;
        session_.drives = {{'c', dir / "c", ""}};
        mkdir_host(dir / "c");
        write_file_bytes(dir / "c/SETUP.EXE", installer({a, b}));
        session_.program = std::string("SETUP.EXE ") + c.arguments;
        session_.keys = {};
        session_.timeout_seconds = 60;
        DosOutcome dos = run_in_dosbox(session_, dir.path);
        EXPECT_TRUE(dos.finished) << dos.log;
        if (c.whole)
            EXPECT_EQ(dos.console, c.console);
        else
            EXPECT_EQ(dos.console.substr(0, c.console.size()), c.console) << dos.console;
        EXPECT_TRUE(dos.screens.empty()) << "the full-screen run started";
        ASSERT_EQ(dos.state.size(), 6u);
        EXPECT_EQ(dos.state[5], c.exit_code) << "exit code";
        EXPECT_EQ(dos.current_dir, "C:\\");
        if (c.exit_code == 0) expect_handed_back(dos);
        if (c.installed[0] == 0) {
            EXPECT_FALSE(host_dir_exists(dir / "c/OUT"));
            continue;
        }
        const std::string to = std::string("C:\\") + c.installed + "\\";
        EXPECT_EQ(read_host_file(dir / "c/" + c.installed + "/A.TXT"), "alpha");
        EXPECT_TRUE(read_file_bytes(dir / "c/" + c.installed + "/B.BIN") == b.data);
        ASSERT_EQ(dos.stamps.size(), 2u);
        EXPECT_EQ(dos.stamps[1].time, b.time);
        EXPECT_EQ(dos.stamps[1].date, b.date);
    }
}
