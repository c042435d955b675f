// Whole installer runs on the test double: payload files made byte by byte, a key script, and
// the files, console lines and screen the run leaves behind.
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/time.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>

#include "installer/run.h"
#include "payload/settings.h"
#include "platform/dos_time.h"
#include "platform/pc.h"
#include "tests/support/payload_builder.h"
#include "tests/support/screen_contrast.h"
#include "tests/support/test_support.h"

namespace {

constexpr int drive_c = 2;
const std::string exit_line = "sfxkit demo: installation complete.\r\n";
const std::string cancelled_line = "Installation cancelled: nothing was installed.\r\n";
const std::string damage_lines =
    "WARNING: One or more files are DAMAGED.  Please contact the authors at:\r\n"
    "The sfxkit team, phone 555-0100\r\n";

// Every run starts from the shipped settings block; tests change fields in it and the fixture
// puts it back.
class RunTest : public PlatformTest {
  protected:
    void SetUp() override {
        PlatformTest::SetUp();
        // The settings are a global that the installer reads, so a change would otherwise reach
        // later tests. TearDown copies them back, also after a failed assertion.
        std::memcpy(saved_, settings_block, sizeof saved_);
    }
    void TearDown() override { std::memcpy(settings_block, saved_, sizeof saved_); }

    // Writes the image to one fixed name in the test's own directory, so a further run in the same
    // test replaces the file.
    int run(const Bytes& installer) {
        std::string path = tmp_ / "SETUP.EXE";
        write_file_bytes(path, installer);
        double_set_program_path(path.c_str());
        return run_installer(path.c_str());
    }
    void keys(std::initializer_list<DoubleKey> list) {
        for (DoubleKey k : list) double_push_key(k);
    }
    // SFXDEMO is the directory that the shipped settings offer, so this finds files where a test
    // accepts the default destination with Enter.
    std::string installed(const std::string& name) {
        return double_host_path(drive_c, "SFXDEMO\\" + name);
    }
    void set_flags(bool stop_on_damage, bool overwrite_silently) {
        settings_block[settings_stop_at] = stop_on_damage;
        settings_block[settings_overwrite_at] = overwrite_silently;
    }

    TempDir tmp_;
    unsigned char saved_[settings_block_bytes];
};

const DoubleKey any_key{'x', 0x2D};

Bytes bytes_of(const std::string& s) {
    return Bytes(s.begin(), s.end());
}

// Repeatable data that isn't a plain repeat: the shifted index changes the run every 32 bytes.
// With seed 1, byte 32 is 225 ^ 1 = 224. Another seed gives other contents, so mixed-up files
// show.
Bytes pattern(std::size_t n, unsigned seed) {
    Bytes b(n);
    for (std::size_t i = 0; i < n; ++i) b[i] = std::uint8_t((i * 7 + seed) ^ (i >> 5));
    return b;
}

std::string as_string(const Bytes& b) {
    return std::string(b.begin(), b.end());
}

// What the installer stamps a file with: the entry's words as local time.
std::time_t dos_local_time(std::uint16_t time, std::uint16_t date) {
    return std::time_t(dos_stamp_to_time(time, date));
}

std::time_t mtime_of(const std::string& path) {
    struct stat st {};
    if (stat(path.c_str(), &st) != 0) return -1;
    return st.st_mtime;
}

} // namespace

// ---- finding the payload ----

TEST_F(RunTest, NoPayloadPrintsOnlyTheNoDataLine) {
    std::uint8_t before[pc_screen_bytes];
    // Taken once before the loop: every pass has to leave the screen as it was at the start, after
    // platform_reset has set it up again.
    std::memcpy(before, double_colour_memory(), sizeof before);
    struct Case {
        const char* what;
        Bytes file;
    };
    // The payload is put behind 40000 bytes of stub, so its marker starts outside the searched
    // part.
    Bytes past_limit = fake_stub(40000);
    Bytes tail = make_installer({}, {{"A.TXT", bytes_of("hello")}});
    past_limit.insert(past_limit.end(), tail.begin(), tail.end());
    // Six marker-like bytes inside the stub and no payload at all: taking them for a marker would
    // start an installation from nothing.
    Bytes own_constant = fake_stub(2000);
    const std::uint8_t constant[6] = {0x01, 'V', 'T', 'Q', 0x02, 0x00};
    own_constant.insert(own_constant.begin() + 500, constant, constant + 6);
    // With 39998 bytes in front, the marker begins inside the limit and ends beyond it, which must
    // count as not found.
    Bytes straddling = fake_stub(39998);
    straddling.insert(straddling.end(), tail.begin(), tail.end());
    const Case cases[] = {
        {"bare stub", fake_stub(5000)},
        {"marker only past byte 40000", past_limit},
        {"marker ending past byte 40000", straddling},
        {"only the stub's own constant", own_constant},
        {"empty file", {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        platform_reset();
        EXPECT_EQ(run(c.file), run_exit_damaged);
        EXPECT_EQ(double_console(), "Error: SFX has no data!\n");
        EXPECT_EQ(std::memcmp(before, double_colour_memory(), sizeof before), 0);
        EXPECT_FALSE(double_display_started());
        PcCursor cursor = pc_get_cursor();
        EXPECT_EQ(cursor.start_line, 6);
        EXPECT_EQ(cursor.end_line, 7);
    }
    // A program that could not find its own file runs with an empty path.
    platform_reset();
    EXPECT_EQ(run_installer(""), run_exit_damaged);
    EXPECT_EQ(double_console(), "Error: SFX has no data!\n");
    EXPECT_FALSE(double_display_started());
}

// Its second header lies past 4 GiB: a 32-bit position would wrap round into the first entry's
// bytes. The run refuses the file as the no-data line does: before the screen, nothing written.
TEST_F(RunTest, AnInstallerAbove4GiBIsRefusedBeforeTheScreen) {
    std::string path = tmp_ / "SETUP.EXE";
    write_installer_past_4_gib(path, fake_stub());
    double_set_program_path(path.c_str());
    keys({any_key, double_key_enter, any_key});
    EXPECT_EQ(run_installer(path.c_str()), run_exit_damaged);
    EXPECT_EQ(double_console(), "Error: SFX is larger than the 4 GiB an installer can be.\n");
    EXPECT_EQ(double_keys_left(), 3u) << "the run read a key";
    EXPECT_FALSE(host_file_exists(installed("A.TXT")));
    EXPECT_FALSE(host_file_exists(installed("B.TXT")));
}

TEST_F(RunTest, StubConstantBeforeThePayloadIsNotAMatch) {
    Bytes stub = fake_stub(3000);
    const std::uint8_t constant[6] = {0x01, 'V', 'T', 'Q', 0x02, 0x00};
    // Put before the real payload: the search has to pass over this constant and go on to the
    // marker behind the stub.
    stub.insert(stub.begin() + 100, constant, constant + 6);
    keys({double_key_enter, double_key_enter, any_key});
    run(make_installer(stub, {{"ONE.TXT", bytes_of("one")}}));
    EXPECT_EQ(read_host_file(installed("ONE.TXT")), "one");
    EXPECT_EQ(double_console(), exit_line);
}

// ---- the endings ----

TEST_F(RunTest, EscAtTheTitleRestoresTheScreenAndSaysNothingWasInstalled) {
    std::uint8_t before[pc_screen_bytes];
    std::memcpy(before, double_colour_memory(), sizeof before);
    keys({double_key_esc});
    EXPECT_EQ(run(make_installer(fake_stub(), {{"A.TXT", bytes_of("a")}})), run_exit_cancelled);
    EXPECT_EQ(double_console(), cancelled_line);
    EXPECT_EQ(std::memcmp(before, double_colour_memory(), sizeof before), 0);
    PcCursor cursor = pc_get_cursor();
    EXPECT_EQ(cursor.start_line, 6);
    EXPECT_EQ(cursor.end_line, 7);
    EXPECT_FALSE(host_dir_exists(double_host_path(drive_c, "SFXDEMO")));
    EXPECT_FALSE(double_display_started());
}

TEST_F(RunTest, ZeroEntriesShowTheCompletionBox) {
    // The title, the destination and the completion box take one key each, even with nothing to
    // install.
    keys({double_key_enter, double_key_enter, any_key});
    run(make_installer(fake_stub(), {}));
    EXPECT_EQ(double_console(), exit_line);
    EXPECT_EQ(double_keys_left(), 0u) << "the completion box waits for a key";
    EXPECT_TRUE(host_dir_exists(double_host_path(drive_c, "SFXDEMO")));
}

TEST_F(RunTest, EscAtTheDestinationEndsWithoutWriting) {
    keys({double_key_enter, double_key_esc});
    run(make_installer(fake_stub(), {{"A.TXT", bytes_of("a")}}));
    EXPECT_EQ(double_console(), cancelled_line);
    EXPECT_FALSE(host_file_exists(installed("A.TXT")));
    EXPECT_EQ(double_keys_left(), 0u);
}

// What the console says is how the run ended: the exit text only after every entry was written
// soundly, never after Esc or damage; the damage warning names the contact only when there is
// one, in its box as on the console.
TEST_F(RunTest, TheLastLinesSayHowTheRunEnded) {
    struct Case {
        const char* what;
        std::vector<DoubleKey> keys;
        bool damaged;        // the entry's CRC-16 differs
        const char* contact; // nullptr: the shipped one
        std::int64_t free;   // of C:, -1 for the double's default
        int status;
        std::string console;
        std::string box_row; // row 11 of the screen at the last key wait, trimmed; "" none
    };
    const std::string told = "A.TXT: removed: its CRC-16 or size is not its header's\r\n";
    const Case cases[] = {
        {"sound",
         {double_key_enter, double_key_enter, any_key},
         false,
         nullptr,
         -1,
         run_exit_sound,
         exit_line,
         ""},
        {"Esc at the title",
         {double_key_esc},
         false,
         nullptr,
         -1,
         run_exit_cancelled,
         cancelled_line,
         ""},
        {"Esc after a refused destination",
         {double_key_enter, double_key_enter, any_key, double_key_esc},
         false,
         nullptr,
         1,
         run_exit_cancelled,
         cancelled_line,
         ""},
        {"damaged",
         {double_key_enter, double_key_enter, any_key},
         true,
         nullptr,
         -1,
         run_exit_damaged,
         damage_lines + told,
         "WARNING: One or more files are DAMAGED.  Please contact the authors at:"},
        {"damaged, no contact",
         {double_key_enter, double_key_enter, any_key},
         true,
         "",
         -1,
         run_exit_damaged,
         "WARNING: One or more files are DAMAGED.\r\n" + told,
         "WARNING: One or more files are DAMAGED."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        platform_reset();
        std::memcpy(settings_block, saved_, sizeof saved_);
        if (c.contact) *setting_text(SettingsText::contact) = 0;
        double_set_free_bytes(drive_c, c.free);
        for (DoubleKey k : c.keys) double_push_key(k);
        struct Seen {
            std::size_t at;
            std::string row10, row11, row12;
        } seen{c.keys.size() - 1, "", "", ""};
        double_watch_key_waits(
            [](std::size_t keys_read, void* context) {
                auto* s = static_cast<Seen*>(context);
                if (keys_read != s->at) return;
                s->row10 = screen_row(10);
                s->row11 = screen_row(11);
                s->row12 = screen_row(12);
            },
            &seen);
        TestEntry entry{"A.TXT", bytes_of("a")};
        if (c.damaged) entry.crc = 0x1234;
        EXPECT_EQ(run(make_installer(fake_stub(), {entry})), c.status);
        EXPECT_EQ(double_console(), c.console);
        if (!c.box_row.empty()) {
            // One line without a contact (its box a row lower), two with one.
            const std::string& row = c.contact ? seen.row11 : seen.row10;
            EXPECT_NE(row.find(c.box_row + " "), std::string::npos) << row;
            EXPECT_EQ(row.find("contact") != std::string::npos, c.contact == nullptr) << row;
            const std::string& contact_row = c.contact ? seen.row12 : seen.row11;
            EXPECT_EQ(contact_row.find("The sfxkit team") != std::string::npos,
                      c.contact == nullptr)
                << contact_row;
        }
    }
}

TEST_F(RunTest, ExtendedKeyAtTheTitleReachesTheFieldAsALetter) {
    // Down arrow: 0 at the title, its scan code 0x50 is the field's first key, the letter P.
    keys({double_key_down, double_key_enter, any_key});
    run(make_installer(fake_stub(), {{"A.TXT", bytes_of("a")}}));
    // The default C:\SFXDEMO gets a P at its end, and Enter accepts it. No second Enter is queued,
    // as the arrow's first half already left the title.
    EXPECT_EQ(read_host_file(double_host_path(drive_c, "SFXDEMOP\\A.TXT")), "a");
}

// ---- writing entries ----

TEST_F(RunTest, InstallsEveryEntryWithItsDateAndTime) {
    // The sizes lie around limits: empty, one byte, 8192 and one more, and 70000, which doesn't
    // fit in 16 bits. The last entry has its own stamp, the others the builder's default.
    std::vector<TestEntry> entries = {
        {"EMPTY.DAT", {}},
        {"ONE.TXT", bytes_of("1")},
        {"CHUNK.BIN", pattern(8192, 1)},
        {"OVER.BIN", pattern(8193, 2)},
        {"BIG.BIN", pattern(70000, 3), 0x6000, 0x5A21},
    };
    keys({double_key_enter, double_key_enter, any_key});
    run(make_installer(fake_stub(), entries));
    EXPECT_EQ(double_console(), exit_line);
    for (const TestEntry& e : entries) {
        SCOPED_TRACE(e.name);
        EXPECT_EQ(read_host_file(installed(e.name)), as_string(e.data));
        EXPECT_EQ(mtime_of(installed(e.name)), dos_local_time(e.time, e.date));
    }
}

// The streams of an independent archiver, with their originals.
TEST_F(RunTest, InstallsTheIndependentArchiverStreams) {
    std::vector<TestEntry> entries;
    std::map<std::string, std::string> originals;
    for (const Lh5FixtureRow& row : read_lh5_fixtures(std::string(SFX_FIXTURES) + "/lh5")) {
        const TestEntry& e = row.entry;
        // A wrongly read fixture stops the test here, before it could look like a fault of the
        // installer.
        ASSERT_EQ(e.data.size(), row.original_size);
        ASSERT_EQ(e.stream.size(), row.stream_size);
        originals[e.name] = as_string(e.data);
        entries.push_back(e);
    }
    // Without this an empty or shortened fixture list would pass with few files or none compared.
    ASSERT_GE(entries.size(), 7u);
    keys({double_key_enter, double_key_enter, any_key});
    run(make_installer(fake_stub(), entries));
    EXPECT_EQ(double_console(), exit_line);
    for (const TestEntry& e : entries) {
        SCOPED_TRACE(e.name);
        // Compared inside EXPECT_TRUE, so a mismatch doesn't print whole binary files.
        EXPECT_TRUE(read_host_file(installed(e.name)) == originals[e.name]);
        EXPECT_EQ(mtime_of(installed(e.name)), dos_local_time(e.time, e.date));
    }
}

// ---- damage ----

struct DamageCase {
    const char* what;
    bool stop_on_damage;
    bool second_written; // the entry after the damaged one
};

TEST_F(RunTest, FlippedBitGivesTheWarningWithAndWithoutStop) {
    const DamageCase cases[] = {{"stop on damage", true, false}, {"go on", false, true}};
    for (const DamageCase& c : cases) {
        SCOPED_TRACE(c.what);
        platform_reset();
        set_flags(c.stop_on_damage, true);
        TestEntry bad{"BAD.BIN", pattern(5000, 4)};
        bad.stream = literal_lh5_stream(bad.data);
        bad.stream[300] ^= 0x10;
        TestEntry good{"GOOD.BIN", pattern(3000, 5), 0x4000, 0x5000};
        keys({double_key_enter, double_key_enter, any_key});
        run(make_installer(fake_stub(), {bad, good}));
        EXPECT_EQ(double_console(),
                  damage_lines + "BAD.BIN: removed: its CRC-16 or size is not its header's\r\n");
        EXPECT_EQ(double_keys_left(), 0u) << "the warning box waits for a key";
        EXPECT_EQ(host_file_exists(installed("GOOD.BIN")), c.second_written);
        // Whether the loop stops or goes on, the damaged file is not left to look installed.
        EXPECT_FALSE(host_file_exists(installed("BAD.BIN")));
    }
}

TEST_F(RunTest, FailedWritesAreDamageNeverCompletion) {
    struct Case {
        const char* what;
        void (*inject)();
        const char* told; // the line that names the file
    };
    const Case cases[] = {
        {"create fails", [] { double_fail_create(1); }, "BIG.BIN: cannot be created"},
        {"disk full mid-file", [] { double_limit_total_writes(10000); },
         "BIG.BIN: removed: the disk is full"},
        {"short file", [] { double_limit_file_writes(100); }, "BIG.BIN: removed: the disk is full"},
        {"an I/O error", [] { double_fail_write(2); }, "BIG.BIN: removed: a write failed"},
        {"the close fails", [] { double_fail_close(1); },
         "BIG.BIN: removed: the system failed to close it"},
        {"the stamp is refused", [] { double_fail_stamps(true); },
         "BIG.BIN: written, but its date and time were refused"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        platform_reset();
        set_flags(true, true);
        keys({double_key_enter, double_key_enter});
        c.inject();
        keys({any_key});
        TestEntry big{"BIG.BIN", pattern(30000, 6), 0x5000, 0x5121};
        run(make_installer(fake_stub(), {big, {"NEXT.TXT", {1}}}));
        EXPECT_EQ(double_console(), damage_lines + c.told + "\r\n");
        EXPECT_FALSE(host_file_exists(installed("NEXT.TXT")));
        bool kept = std::string(c.told).find("written,") != std::string::npos;
        EXPECT_EQ(host_file_exists(installed("BIG.BIN")), kept) << "a cut file keeps its name";
    }
}

TEST_F(RunTest, UnsafeNamesAreNeverWrittenAndCountAsDamage) {
    const char* names[] = {"", ".", "..", "..\\EVIL", "A/B", "C:EVIL", "\\EVIL"};
    for (const char* name : names) {
        SCOPED_TRACE(name);
        platform_reset();
        set_flags(false, true);
        keys({double_key_enter, double_key_enter, any_key});
        run(make_installer(fake_stub(), {{name, bytes_of("evil")}, {"OK.TXT", bytes_of("ok")}}));
        EXPECT_EQ(double_console(), damage_lines + name + ": refused: not a DOS 8.3 file name\r\n");
        EXPECT_EQ(read_host_file(installed("OK.TXT")), "ok");
        EXPECT_FALSE(host_file_exists(double_host_path(drive_c, "EVIL")));
        EXPECT_FALSE(host_file_exists(double_host_path(drive_c, "SFXDEMO\\EVIL")));
    }
}

TEST_F(RunTest, CompressedSizeBelowFourEndsTheLoopAsDamaged) {
    set_flags(false, true);
    TestEntry tiny{"TINY.BIN", {}};
    tiny.compressed_size = 2;
    keys({double_key_enter, double_key_enter, any_key});
    run(make_installer(fake_stub(), {tiny, {"AFTER.TXT", bytes_of("after")}}));
    EXPECT_EQ(double_console(), damage_lines);
    EXPECT_FALSE(host_file_exists(installed("AFTER.TXT")));
}

TEST_F(RunTest, TruncatedPayloadIsDamagedNotComplete) {
    Bytes file = make_installer(fake_stub(), {{"A.BIN", pattern(20000, 7)}});
    ASSERT_GT(file.size(), 5000u);
    file.erase(file.end() - 5000, file.end());
    keys({double_key_enter, double_key_enter, any_key});
    run(file);
    // The walk sees the data block run past the end before anything is made.
    EXPECT_EQ(double_console(), damage_lines);
    EXPECT_FALSE(host_file_exists(installed("A.BIN")));
}

// ---- what the user sees ----

void keep_screen(std::size_t, void* context) {
    const std::uint8_t* grid = pc_text_memory();
    static_cast<std::vector<Bytes>*>(context)->emplace_back(grid, grid + pc_screen_bytes);
}

// Every screen a run shows, each as it waits for a key: the title, the field, an invalid
// destination's message, the overwrite question and the warning box, then in a second run the
// completion box. Each character must stand out from its ground (a shadow dims on purpose;
// frames and shades are no text).
TEST_F(RunTest, EveryScreensTextIsLegible) {
    std::vector<Bytes> screens;
    set_flags(false, false);
    write_host_file(installed("OLD.TXT"), "old");
    TestEntry bad{"BAD.BIN", pattern(5000, 4)};
    bad.stream = literal_lh5_stream(bad.data);
    bad.stream[300] ^= 0x10;
    double_watch_key_waits(keep_screen, &screens);
    keys({double_key_enter});
    for (int i = 0; i < 12; ++i) double_push_key(double_key_backspace);
    double_type("A:\\X");
    keys({double_key_enter, double_key_enter});
    for (int i = 0; i < 4; ++i) double_push_key(double_key_backspace);
    double_type("C:\\SFXDEMO");
    keys({double_key_enter, {'y', 0x15}, any_key});
    Bytes damaged = make_installer(fake_stub(), {{"OLD.TXT", bytes_of("new")}, bad});
    run(damaged);
    EXPECT_EQ(double_keys_left(), 0u);
    platform_reset();
    double_watch_key_waits(keep_screen, &screens);
    keys({double_key_enter, double_key_enter, any_key});
    run(make_installer(fake_stub(), {{"NEW.TXT", bytes_of("new")}}));
    EXPECT_EQ(double_keys_left(), 0u);
    ASSERT_GE(screens.size(), 6u);
    for (std::size_t n = 0; n < screens.size(); ++n) {
        const Bytes& screen = screens[n];
        for (int cell = 0; cell < pc_screen_bytes / 2; ++cell) {
            std::uint8_t c = screen[2 * cell], attribute = screen[2 * cell + 1];
            bool text = c != ' ' && c != 0 && c != 0xFF && !(c >= 0xB0 && c <= 0xDF);
            if (!text || attribute == 0x08) continue;
            EXPECT_GE(attribute_contrast(attribute), 4.5)
                << "screen " << n << ", column " << cell % 80 + 1 << ", row " << cell / 80 + 1
                << ": '" << char(c) << "' at attribute " << int(attribute);
        }
    }
}

// ---- existing files ----

TEST_F(RunTest, OverwriteQuestionSkipsOnNAndStampsTheSkippedFile) {
    set_flags(false, false);
    write_host_file(installed("KEEP.TXT"), "old keep");
    write_host_file(installed("REPL.TXT"), "old repl");
    TestEntry keep{"KEEP.TXT", bytes_of("new keep"), 0x5000, 0x5121};
    TestEntry repl{"REPL.TXT", bytes_of("new repl")};
    // The questions come in entry order: n keeps KEEP.TXT, y replaces REPL.TXT, and the last key
    // closes the box.
    keys({double_key_enter, double_key_enter, {'n', 0x31}, {'y', 0x15}, any_key});
    run(make_installer(fake_stub(), {keep, repl}));
    EXPECT_EQ(read_host_file(installed("KEEP.TXT")), "old keep");
    EXPECT_EQ(mtime_of(installed("KEEP.TXT")), dos_local_time(keep.time, keep.date));
    EXPECT_EQ(read_host_file(installed("REPL.TXT")), "new repl");
    EXPECT_EQ(double_console(), exit_line);
    EXPECT_EQ(double_keys_left(), 0u);
}

// Esc keeps the file as N does; A and K answer for the file asked about and every later one, so
// the run asks no more (the scripts hold exactly the keys the run may read). D.TXT is new and
// never asked about.
TEST_F(RunTest, OverwriteAnswersKeepOnEscAndHoldForTheRestAfterAOrK) {
    const DoubleKey esc = double_key_esc, y{'y', 0x15}, n{'n', 0x31}, a{'a', 0x1E}, k{'K', 0x25};
    const struct {
        const char* what;
        std::vector<DoubleKey> answers;
        const char* replaced; // a letter for each of A, B, C: whether the new bytes are there
    } cases[] = {
        {"Esc keeps, Y and N as asked", {esc, y, n}, "-+-"},
        {"A at the first file", {a}, "+++"},
        {"K at the second file", {y, k}, "+--"},
        {"A after N", {n, a}, "-++"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        platform_reset();
        set_flags(false, false);
        std::vector<TestEntry> entries;
        for (const char* name : {"A.TXT", "B.TXT", "C.TXT"}) {
            write_host_file(installed(name), "old");
            entries.push_back({name, bytes_of("new")});
        }
        entries.push_back({"D.TXT", bytes_of("new")});
        keys({double_key_enter, double_key_enter});
        for (DoubleKey key : c.answers) double_push_key(key);
        double_push_key(any_key);
        run(make_installer(fake_stub(), entries));
        for (int i = 0; i < 3; ++i)
            EXPECT_EQ(read_host_file(installed(entries[i].name)),
                      c.replaced[i] == '+' ? "new" : "old")
                << entries[i].name;
        EXPECT_EQ(read_host_file(installed("D.TXT")), "new");
        EXPECT_EQ(double_keys_left(), 0u);
    }
}

TEST_F(RunTest, OverwriteSilentlyAsksNothing) {
    write_host_file(installed("A.TXT"), "old");
    // No answer is queued, and set_flags isn't called: the shipped settings already overwrite
    // without asking.
    keys({double_key_enter, double_key_enter, any_key});
    run(make_installer(fake_stub(), {{"A.TXT", bytes_of("new")}}));
    EXPECT_EQ(read_host_file(installed("A.TXT")), "new");
    EXPECT_EQ(double_keys_left(), 0u);
}

// A create that fails over a file already there leaves that file as it was, its date too: the
// entry counts as damaged and nothing of it looks installed.
TEST_F(RunTest, AFailedCreateLeavesTheFileThereWithItsOwnDate) {
    set_flags(false, true);
    write_host_file(installed("A.TXT"), "old");
    const std::time_t before = mtime_of(installed("A.TXT"));
    TestEntry entry{"A.TXT", bytes_of("new"), 0x5000, 0x5121};
    ASSERT_NE(before, dos_local_time(entry.time, entry.date));
    keys({double_key_enter, double_key_enter, any_key});
    double_fail_create(1);
    run(make_installer(fake_stub(), {entry}));
    EXPECT_EQ(read_host_file(installed("A.TXT")), "old");
    EXPECT_EQ(mtime_of(installed("A.TXT")), before);
    EXPECT_EQ(double_console(), damage_lines + "A.TXT: cannot be created\r\n");
}

// ---- file modes ----

// A written file takes its entry's permission bits less the umask, as a file the user made
// would; without the present flag it keeps the mode it was created with (installers made before
// the field existed), and the set-id and sticky bits never reach it.
TEST_F(RunTest, WrittenFilesTakeTheirModeLessTheUmask) {
    struct Case {
        const char* name;
        // 0x8000 marks the mode as present; the rest are the permission bits. 0755 under umask 077
        // leaves 0700, and 07755 loses its set-id and sticky bits as well. Without the mark a file
        // ends as 0666 less the umask: 0644 or 0600.
        std::uint16_t field;
        int under_022, under_077;
    };
    const Case cases[] = {
        {"TOOL.SH", 0x8000 | 0755, 0755, 0700},
        {"PRIV.DAT", 0x8000 | 0600, 0600, 0600},
        {"OPEN.TXT", 0x8000 | 0777, 0755, 0700},
        {"RONLY.TXT", 0x8000 | 0444, 0444, 0400},
        {"NONE.TXT", 0, 0644, 0600},
        {"NOFLAG.SH", 0755, 0644, 0600},
        {"SETID.SH", 0x8000 | 07755, 0755, 0700},
    };
    for (unsigned mask : {022u, 077u}) {
        SCOPED_TRACE("umask " + std::to_string(mask));
        platform_reset();
        UmaskScope scope(mask);
        std::vector<TestEntry> entries;
        for (const Case& c : cases) {
            // Each file holds its own name, which the check below uses as the expected contents.
            entries.emplace_back(c.name, bytes_of(c.name));
            entries.back().mode = c.field;
        }
        keys({double_key_enter, double_key_enter, any_key});
        run(make_installer(fake_stub(), entries));
        EXPECT_EQ(double_console(), exit_line);
        for (const Case& c : cases) {
            SCOPED_TRACE(c.name);
            EXPECT_EQ(read_host_file(installed(c.name)), c.name);
            EXPECT_EQ(host_file_permissions(installed(c.name)),
                      mask == 022 ? c.under_022 : c.under_077);
        }
    }
}

// Only a file the run wrote takes the entry's mode: one the user chose to keep keeps its own,
// though it still takes the entry's date and time.
TEST_F(RunTest, AKeptFileKeepsItsOwnMode) {
    set_flags(false, false);
    UmaskScope scope(022);
    write_host_file(installed("KEEP.SH"), "old keep");
    write_host_file(installed("REPL.SH"), "old repl");
    // 0600 is neither the entries' 0755 nor the 0644 of a new file under this umask, so the result
    // shows which mode was used.
    chmod(installed("KEEP.SH").c_str(), 0600);
    chmod(installed("REPL.SH").c_str(), 0600);
    TestEntry keep{"KEEP.SH", bytes_of("new keep")};
    TestEntry repl{"REPL.SH", bytes_of("new repl")};
    keep.mode = repl.mode = 0x8000 | 0755;
    keys({double_key_enter, double_key_enter, {'n', 0x31}, {'y', 0x15}, any_key});
    run(make_installer(fake_stub(), {keep, repl}));
    EXPECT_EQ(read_host_file(installed("KEEP.SH")), "old keep");
    EXPECT_EQ(host_file_permissions(installed("KEEP.SH")), 0600);
    EXPECT_EQ(read_host_file(installed("REPL.SH")), "new repl");
    EXPECT_EQ(host_file_permissions(installed("REPL.SH")), 0755);
}

// ---- destination ----

TEST_F(RunTest, InvalidDestinationThenAGoodOne) {
    keys({double_key_enter});
    // Clear the default, type a path on a missing drive, then a good one.
    for (int i = 0; i < 12; ++i) keys({double_key_backspace});
    // Twelve presses are two more than C:\SFXDEMO needs; the spare ones fall on an empty field.
    double_type("q:\\x");
    // Enter submits the path and the next key closes the error box. The installer then asks again,
    // so a bad path does not end the run.
    keys({double_key_enter, any_key});
    for (int i = 0; i < 12; ++i) keys({double_key_backspace});
    double_type("c:\\games\\new");
    keys({double_key_enter, any_key});
    run(make_installer(fake_stub(), {{"A.TXT", bytes_of("a")}}));
    // The path typed in lower case is created in capitals, and both directory levels are made.
    EXPECT_EQ(read_host_file(double_host_path(drive_c, "GAMES\\NEW\\A.TXT")), "a");
    EXPECT_EQ(double_keys_left(), 0u);
}

TEST_F(RunTest, NotEnoughSpaceThenExactlyEnough) {
    // C: lacks one byte; D: has exactly the requirement of the shipped settings.
    double_set_free_bytes(drive_c, 499999);
    // Drives count from 0 for A, so 3 is D. It has to be present before a path on it can be
    // accepted.
    double_set_drive_present(3, true);
    double_set_free_bytes(3, 500000);
    // Enter leaves the title, the second Enter submits the default on C:, and the third key closes
    // the refusal.
    keys({double_key_enter, double_key_enter, any_key});
    for (int i = 0; i < 12; ++i) keys({double_key_backspace});
    double_type("d:\\app");
    keys({double_key_enter, any_key});
    run(make_installer(fake_stub(), {{"A.TXT", bytes_of("a")}}));
    EXPECT_EQ(read_host_file(double_host_path(3, "APP\\A.TXT")), "a");
    EXPECT_EQ(double_keys_left(), 0u);
}

// Files take whole clusters: ten files of 3000 bytes (30000 bytes) need 327680 bytes of a disk
// with 32 KB clusters, and a byte-count check would pass them with a fraction of that free and
// fill the disk after the first few. An empty file takes no cluster; the settings' requirement
// is a floor.
TEST_F(RunTest, TheSpaceCheckCountsWholeClusters) {
    std::vector<TestEntry> entries;
    for (int i = 0; i < 10; ++i)
        entries.push_back({"F" + std::to_string(i) + ".BIN", pattern(3000, unsigned(i))});
    entries.push_back({"EMPTY.TXT", {}});
    const Bytes installer = make_installer(fake_stub(), entries);
    const struct {
        std::int32_t cluster;
        std::int64_t free;
        std::int32_t floor; // the settings' required free bytes
        bool accepted;
    } cases[] = {
        {32768, 327680, 0, true},   {32768, 327679, 0, false}, {32768, 4 << 20, 0, true},
        {512, 30720, 0, true},      {512, 30719, 0, false},    {512, 30720, 40000, false},
        {4096, 40960, 40000, true}, {-1, 327680, 0, true}, // no cluster size: 32 KB ones
        {-1, 327679, 0, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.cluster) + " bytes a cluster, " + std::to_string(c.free) +
                     " free, floor " + std::to_string(c.floor));
        platform_reset();
        std::memcpy(settings_block, saved_, sizeof saved_);
        for (int i = 0; i < 4; ++i)
            settings_block[settings_free_bytes_at + i] = std::uint8_t(c.floor >> 8 * i);
        double_set_free_bytes(drive_c, c.free);
        double_set_cluster_bytes(drive_c, c.cluster);
        if (c.accepted)
            keys({double_key_enter, double_key_enter, any_key});
        else
            keys({double_key_enter, double_key_enter, any_key, double_key_esc});
        int status = run(installer);
        EXPECT_EQ(status, c.accepted ? run_exit_sound : run_exit_cancelled);
        EXPECT_EQ(mtime_of(installed("F9.BIN")) != -1, c.accepted); // refused: nothing made
        EXPECT_EQ(double_keys_left(), 0u);
    }
}

// ---- breaking off ----

namespace {

struct BreakPoint {
    int at_hint; // the nth present hint breaks (from 1); 0: none
    int at_key;  // the nth key wait breaks (from 1); 0: none
    int hints = 0, keys = 0;
};

void break_at_hint(void* context) {
    auto* point = static_cast<BreakPoint*>(context);
    if (++point->hints == point->at_hint) double_break_run();
}

void break_at_key(std::size_t, void* context) {
    auto* point = static_cast<BreakPoint*>(context);
    if (++point->keys == point->at_key) double_break_run();
}

} // namespace

// A break removes only the files not yet whole; the file before stays once its last byte is
// written and its CRC-16 checked, though the run closes it only after it has made the next
// file. A.TXT is one chunk: the hints come at its start (1), after its chunk (2), at BIG.BIN's
// start before that file is made (3), then BIG.BIN's chunks. At the completion and the warning
// box every file is closed: the break closes the box as a key does, and the run ends as after
// one, with its own status and its lines.
TEST_F(RunTest, ABreakRemovesOnlyTheFilesNotYetWhole) {
    const std::string removed = "Removed the incomplete file C:\\SFXDEMO\\";
    const struct {
        const char* what;
        BreakPoint point;
        bool damaged; // BIG.BIN's CRC-16 differs
        int status;
        bool first_kept, big_kept;
        std::string console, printed;
    } cases[] = {
        {"A.TXT written, not yet checked",
         {2, 0},
         false,
         130,
         false,
         false,
         "",
         removed + "A.TXT\n"},
        {"between the two files", {3, 0}, false, 130, true, false, "", ""},
        {"inside BIG.BIN", {5, 0}, false, 130, true, false, "", removed + "BIG.BIN\n"},
        {"at the completion box", {0, 3}, false, run_exit_sound, true, true, exit_line, ""},
        {"at the warning box",
         {0, 3},
         true,
         run_exit_damaged,
         true,
         false,
         damage_lines + "BIG.BIN: removed: its CRC-16 or size is not its header's\r\n",
         ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        platform_reset();
        TestEntry big{"BIG.BIN", pattern(30000, 6)};
        if (c.damaged) big.crc = 0x1234;
        std::string path = tmp_ / "SETUP.EXE";
        write_file_bytes(path,
                         make_installer(fake_stub(), {{"A.TXT", bytes_of("first\r\n")}, big}));
        double_set_program_path(path.c_str());
        keys({double_key_enter, double_key_enter});
        BreakPoint point = c.point;
        double_watch_present_hints(break_at_hint, &point);
        double_watch_key_waits(break_at_key, &point);
        const std::string console_file = tmp_ / "console", printed_file = tmp_ / "printed";
        pid_t child = fork();
        ASSERT_GE(child, 0);
        if (child == 0) { // the run, its console into a file when it ends by itself
            int err = open(printed_file.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
            dup2(err, STDERR_FILENO);
            int status = run_installer(path.c_str());
            write_file_bytes(console_file, bytes_of(double_console()));
            _exit(status);
        }
        int wait_status = 0;
        ASSERT_EQ(waitpid(child, &wait_status, 0), child);
        ASSERT_TRUE(WIFEXITED(wait_status));
        EXPECT_EQ(WEXITSTATUS(wait_status), c.status);
        // A run that a break ends prints nothing on its console.
        EXPECT_EQ(host_file_exists(console_file) ? read_host_file(console_file) : "", c.console);
        EXPECT_EQ(read_host_file(printed_file), c.printed);
        EXPECT_EQ(host_file_exists(installed("A.TXT")), c.first_kept);
        if (c.first_kept) {
            EXPECT_EQ(read_host_file(installed("A.TXT")), "first\r\n");
        }
        // What becomes of a damaged file is not the break's business.
        if (!c.damaged) {
            EXPECT_EQ(host_file_exists(installed("BIG.BIN")), c.big_kept);
        }
        ::unlink(console_file.c_str());
    }
}

// ---- trees ----

namespace {

std::string destination_host() {
    return double_drive_root(drive_c) + std::string("/SFXDEMO");
}

// Every name below a host directory, folders with a trailing slash, sorted.
void list_tree(const std::string& dir, const std::string& prefix, std::vector<std::string>* out) {
    for (const std::string& name : names_in(dir)) {
        struct stat st {};
        lstat((dir + "/" + name).c_str(), &st);
        bool folder = S_ISDIR(st.st_mode);
        out->push_back(prefix + name + (folder ? "/" : ""));
        if (folder) list_tree(dir + "/" + name, prefix + name + "/", out);
    }
}

std::vector<std::string> tree_of(const std::string& dir) {
    std::vector<std::string> out;
    list_tree(dir, "", &out);
    return out;
}

} // namespace

// The tree goes in with its long names, case kept, and nothing else: no 8.3 name anywhere, no
// file flat in the destination; every byte, date and mode; the empty folder made; a script runs
// its sibling by the name it has.
TEST_F(RunTest, InstallsATreeWithItsLongNamesDatesAndModes) {
    UmaskScope scope(022);
    std::vector<SampleTreeFile> files;
    std::vector<SampleTreeFolder> folders;
    std::vector<TestEntry> entries = sample_tree(&files, &folders);
    keys({double_key_enter, double_key_enter, any_key});
    EXPECT_EQ(run(make_installer(fake_stub(), entries)), run_exit_sound);
    EXPECT_EQ(double_console(), exit_line);
    std::vector<std::string> expected;
    for (const SampleTreeFolder& f : folders) expected.push_back(f.long_path + "/");
    for (const SampleTreeFile& f : files) expected.push_back(f.long_path);
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(tree_of(destination_host()), expected);
    for (const SampleTreeFile& f : files) {
        SCOPED_TRACE(f.long_path);
        std::string path = destination_host() + "/" + f.long_path;
        EXPECT_EQ(read_host_file(path), as_string(f.data));
        EXPECT_EQ(mtime_of(path), dos_local_time(f.time, f.date));
        EXPECT_EQ(host_file_permissions(path), f.mode ? (f.mode & 0777) : 0644);
    }
    // A folder takes its mode at its making and its date once its last file is in.
    for (const SampleTreeFolder& f : folders) {
        SCOPED_TRACE(f.long_path);
        std::string path = destination_host() + "/" + f.long_path;
        EXPECT_EQ(mtime_of(path), dos_local_time(f.time, f.date));
        EXPECT_EQ(host_file_permissions(path), f.mode ? (f.mode & 0777 & ~022) : 0755);
    }
    std::string script = destination_host() + "/bin/run.sh";
    FILE* out = popen(("'" + script + "' 2>&1").c_str(), "r");
    ASSERT_NE(out, nullptr);
    char text[64] = {};
    std::size_t n = fread(text, 1, sizeof text - 1, out);
    EXPECT_EQ(WEXITSTATUS(pclose(out)), 0);
    EXPECT_EQ(std::string(text, n), "hello from the sibling\n");
}

// A folder that was there is used as it is: its mode and date stay its own, as a kept file's
// mode does (nothing is written into it here, so its date is exactly what it was).
TEST_F(RunTest, AnExistingFolderKeepsItsModeAndDate) {
    UmaskScope scope(022);
    const std::string data = destination_host() + "/Data";
    std::filesystem::create_directories(data);
    ::chmod(data.c_str(), 0700);
    const std::time_t old_time = 946684800; // 2000-01-01
    struct timeval times[2] = {{old_time, 0}, {old_time, 0}};
    ASSERT_EQ(::utimes(data.c_str(), times), 0);
    TestEntry folder = folder_entry("DATA", 0, "Data");
    folder.mode = 0x8000 | 0755;
    TestEntry made = folder_entry("NEW", 0, "New");
    made.mode = 0x8000 | 0750;
    keys({double_key_enter, double_key_enter, any_key});
    EXPECT_EQ(run(make_installer(fake_stub(), {folder, made})), run_exit_sound);
    EXPECT_EQ(host_file_permissions(data), 0700);
    EXPECT_EQ(mtime_of(data), old_time);
    EXPECT_EQ(host_file_permissions(destination_host() + "/New"), 0750);
    EXPECT_EQ(mtime_of(destination_host() + "/New"), dos_local_time(made.time, made.date));
}

namespace {

std::string outside() {
    return double_drive_root(drive_c) + std::string("/OUTSIDE");
}

// Mid-run, the folder the files go into becomes a link to a folder outside the destination.
void swap_data_for_a_link() {
    std::string data = destination_host() + "/Data";
    rename(data.c_str(), (destination_host() + "/Moved").c_str());
    symlink(outside().c_str(), data.c_str());
}

} // namespace

// Entries the tree gives no place, or that meet something other than a folder where their folder
// goes, are damage: each told by name, nothing written outside the destination nor flat in it,
// and the sound entries around them written.
TEST_F(RunTest, HostileTreesAreDamageWithNothingWrittenOutside) {
    struct Case {
        const char* what;
        std::vector<TestEntry> entries;
        const char* in_the_way; // "file" or "link": what stands at Data before the run
        bool swap;              // Data becomes a link before the second file's create
        std::string told;
        std::vector<std::string> tree; // the destination afterwards
    };
    const TestEntry ok{"OK.TXT", bytes_of("ok")};
    const TestEntry data = folder_entry("DATA", 0, "Data");
    const TestEntry a = tree_file("A.TXT", 1, "a.txt", bytes_of("a"));
    const TestEntry b = tree_file("B.TXT", 1, "b.txt", bytes_of("b"));
    const TestEntry deep_folder = folder_entry("SUB", 1, "Sub");
    const TestEntry deep = tree_file("C.TXT", 2, "c.txt", bytes_of("c"));
    const Case cases[] = {
        {"a depth jump",
         {tree_file("A.TXT", 1, "a.txt", bytes_of("a")), ok},
         nullptr,
         false,
         "a.txt: refused: its folder never came\r\n",
         {"OK.TXT"}},
        {"a depth jump below a folder",
         {data, deep, ok},
         nullptr,
         false,
         "c.txt: refused: its folder never came\r\n",
         {"Data/", "OK.TXT"}},
        {"a file where a folder goes",
         {data, a, deep_folder, deep, ok},
         "file",
         false,
         "Data: cannot be created\r\na.txt: refused: in a refused folder\r\n"
         "Sub: refused: in a refused folder\r\nc.txt: refused: in a refused folder\r\n",
         {"Data", "OK.TXT"}},
        {"a link where a folder goes",
         {data, a, ok},
         "link",
         false,
         "Data: cannot be created\r\na.txt: refused: in a refused folder\r\n",
         {"Data", "OK.TXT"}},
        {"a folder replaced by a link mid-run",
         {data, a, b, ok},
         nullptr,
         true,
         "b.txt: cannot be created\r\n",
         {"Data", "Moved/", "Moved/a.txt", "OK.TXT"}},
        {"a long name that climbs",
         {tree_file("X.TXT", 0, "../x.txt", bytes_of("x")), ok},
         nullptr,
         false,
         "../x.txt: refused: not a valid long name\r\n",
         {"OK.TXT"}},
        {"a long name with a separator",
         {data, tree_file("X.TXT", 1, "a/b", bytes_of("x")), ok},
         nullptr,
         false,
         "a/b: refused: not a valid long name\r\n",
         {"Data/", "OK.TXT"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        platform_reset();
        set_flags(false, true);
        ASSERT_EQ(mkdir(destination_host().c_str(), 0755), 0);
        ASSERT_EQ(mkdir(outside().c_str(), 0755), 0);
        std::string at = destination_host() + "/Data";
        std::string in_the_way = c.in_the_way ? c.in_the_way : "";
        if (in_the_way == "file") write_host_file(at, "mine");
        if (in_the_way == "link") {
            ASSERT_EQ(symlink(outside().c_str(), at.c_str()), 0);
        }
        if (c.swap) double_before_create(2, swap_data_for_a_link);
        keys({double_key_enter, double_key_enter, any_key});
        EXPECT_EQ(run(make_installer(fake_stub(), c.entries)), run_exit_damaged);
        EXPECT_EQ(double_console(), damage_lines + c.told);
        EXPECT_EQ(tree_of(destination_host()), c.tree);
        EXPECT_EQ(names_in(outside()), std::vector<std::string>{});
        EXPECT_EQ(tree_of(double_drive_root(drive_c)).size(), c.tree.size() + 2)
            << "nothing beside the destination and OUTSIDE";
        if (in_the_way == "file") {
            EXPECT_EQ(read_host_file(at), "mine");
        }
    }
}

// A long name meets an existing file or folder by its exact name, a DOS name as DOS matches.
TEST_F(RunTest, LongNamesMatchExactlyDosNamesAsDosDoes) {
    struct Case {
        const char* what;
        const char* existing; // a file, or a folder when it ends in '/'
        std::vector<TestEntry> entries;
        std::vector<std::string> tree;
    };
    const Case cases[] = {
        {"a long name beside its other case",
         "hello",
         {tree_file("HELLO", 0, "Hello", bytes_of("new"))},
         {"Hello", "hello"}},
        {"a DOS name over its other case", "hello", {{"HELLO", bytes_of("new")}}, {"hello"}},
        {"a long folder beside its other case",
         "data/",
         {folder_entry("DATA", 0, "Data"), tree_file("A.TXT", 1, "", bytes_of("new"))},
         {"Data/", "Data/A.TXT", "data/"}},
        {"a DOS folder is the existing one",
         "data/",
         {folder_entry("DATA", 0), tree_file("A.TXT", 1, "", bytes_of("new"))},
         {"data/", "data/A.TXT"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        platform_reset();
        set_flags(false, true);
        ASSERT_EQ(mkdir(destination_host().c_str(), 0755), 0);
        std::string existing = destination_host() + "/" + c.existing;
        if (existing.back() == '/') {
            ASSERT_EQ(mkdir(existing.c_str(), 0755), 0);
        } else {
            write_host_file(existing, "old");
        }
        keys({double_key_enter, double_key_enter, any_key});
        EXPECT_EQ(run(make_installer(fake_stub(), c.entries)), run_exit_sound);
        EXPECT_EQ(double_console(), exit_line);
        EXPECT_EQ(tree_of(destination_host()), c.tree);
        if (existing.back() != '/') {
            EXPECT_EQ(read_host_file(existing), c.tree.size() == 1 ? "new" : "old");
        }
    }
}

// ---- the host's destination field ----

// With the host's form the field takes a path as a shell user types it: case kept, '/', spaces
// and code page 437 letters stored without a bell, relative to the start directory (C:'s root)
// or absolute; a text that names a drive is still a DOS path, upper-cased. The default is the
// settings' C:\SFXDEMO as the folder below the start directory.
TEST_F(RunTest, TheHostFieldTakesAHostPath) {
    const DoubleKey ctrl_u{0x15, 0x16};
    struct Case {
        const char* what;
        std::string typed; // after Ctrl-U; empty: the default as offered; a leading '/' stands
                           // for C:'s root, typed as an absolute path
        std::string lands; // the folder below C:'s root
    };
    const Case cases[] = {
        {"the default", "", "SFXDEMO"},
        {"relative, with a space and mixed case", "My Apps/Frob", "My Apps/Frob"},
        {"absolute", "/abs dir/x", "abs dir/x"},
        {"letters beyond ASCII", "Caf\x82", "Caf\xc3\xa9"},
        {"a DOS path", "c:\\games\\new", "GAMES/NEW"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        platform_reset();
        double_use_host_paths(true);
        const std::string root = double_drive_root(drive_c);
        std::vector<Bytes> screens;
        double_watch_key_waits(keep_screen, &screens);
        keys({double_key_enter});
        if (!c.typed.empty()) {
            keys({ctrl_u});
            double_type((c.typed[0] == '/' ? root + c.typed : c.typed).c_str());
        }
        keys({double_key_enter, any_key});
        EXPECT_EQ(run(make_installer(fake_stub(), {{"A.TXT", bytes_of("a")}})), run_exit_sound);
        EXPECT_EQ(double_keys_left(), 0u);
        EXPECT_EQ(double_beeps(), 0u);
        EXPECT_EQ(read_host_file(root + "/" + c.lands + "/A.TXT"), "a");
        ASSERT_GE(screens.size(), 2u);
        std::string cells; // the field's screen: the field is row 13 from column 10
        for (std::size_t i = 0; i < screens[1].size(); i += 2) cells += char(screens[1][i]);
        if (c.typed.empty()) {
            EXPECT_EQ(cells.substr(12 * 80 + 9, 8), "SFXDEMO ");
        }
        EXPECT_NE(cells.find("such as frob or /opt/frob"), std::string::npos);
    }
}

// A host path that cannot be made (a file in the way) is refused with its reason, and the next
// answer is again relative to the start directory, not to the refused one.
TEST_F(RunTest, TheHostFieldRefusesAPathItCannotMake) {
    const DoubleKey ctrl_u{0x15, 0x16};
    double_use_host_paths(true);
    const std::string root = double_drive_root(drive_c);
    write_host_file(root + "/blocker", "a user's file");
    std::vector<Bytes> screens;
    double_watch_key_waits(keep_screen, &screens);
    keys({double_key_enter, ctrl_u});
    double_type("blocker/sub");
    keys({double_key_enter, any_key, ctrl_u});
    double_type("good");
    keys({double_key_enter, any_key});
    EXPECT_EQ(run(make_installer(fake_stub(), {{"A.TXT", bytes_of("a")}})), run_exit_sound);
    EXPECT_EQ(double_keys_left(), 0u);
    EXPECT_EQ(read_host_file(root + "/good/A.TXT"), "a");
    EXPECT_EQ(read_host_file(root + "/blocker"), "a user's file");
    bool told = false;
    for (const Bytes& s : screens) {
        std::string cells;
        for (std::size_t i = 0; i < s.size(); i += 2) cells += char(s[i]);
        told = told || (cells.find("Invalid drive/directory.") != std::string::npos &&
                        cells.find("A file is in the way") != std::string::npos);
    }
    EXPECT_TRUE(told);
}

// An entry without a long name is matched as DOS matches names, so on a file system that tells
// case apart it meets a file in other letters: the question names that file, the one that is
// replaced and keeps its name. (An entry with a long name is matched exactly: it meets no such
// file and stands beside it.)
TEST_F(RunTest, TheOverwriteQuestionNamesTheFileThatStandsThere) {
    struct Case {
        const char* what;
        std::string existing; // below the destination
        std::vector<TestEntry> entries;
    };
    const Case cases[] = {
        {"a file", "run.sh", {{"RUN.SH", bytes_of("new")}}},
        {"a file in a folder",
         "data/run.sh",
         {folder_entry("DATA", 0), tree_file("RUN.SH", 1, "", bytes_of("new"))}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        platform_reset();
        set_flags(false, false);
        write_host_file(destination_host() + "/" + c.existing, "old");
        std::vector<Bytes> screens;
        double_watch_key_waits(keep_screen, &screens);
        keys({double_key_enter, double_key_enter, {'y', 0x15}, any_key});
        EXPECT_EQ(run(make_installer(fake_stub(), c.entries)), run_exit_sound);
        EXPECT_EQ(double_keys_left(), 0u);
        ASSERT_GE(screens.size(), 3u);
        std::string question;
        for (std::size_t i = 0; i < screens[2].size(); i += 2) question += char(screens[2][i]);
        EXPECT_NE(question.find("Overwrite"), std::string::npos);
        EXPECT_NE(question.find(c.existing), std::string::npos) << "the question names the file";
        EXPECT_EQ(read_host_file(destination_host() + "/" + c.existing), "new");
        EXPECT_EQ(tree_of(destination_host()).back(), c.existing) << "no second file beside it";
    }
}
