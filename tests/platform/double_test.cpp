// The test double itself: what the other tests lean on must hold, above all that a script that
// runs out fails the test instead of hanging, and that injected failures look like a full disk.
#include <unistd.h>

#include <string>
#include <vector>

#include "platform/dos.h"
#include "platform/pc.h"
#include "tests/support/test_support.h"

namespace {

// Global because the failure hook receives only the message and has no context argument to carry a
// vector.
std::vector<std::string> reports;
void record_report(const char* message) {
    reports.emplace_back(message);
}

class DoubleTest : public PlatformTest {
  protected:
    // The vector outlives each test, so it is emptied here; otherwise reports of one test would
    // count in the next.
    void SetUp() override {
        PlatformTest::SetUp();
        reports.clear();
    }
};

TEST_F(DoubleTest, KeysComeInOrderThenEscForEverWithOneReport) {
    const DoubleKey script[] = {{'a', 0x1E}, double_key_up, double_key_enter};
    double_set_keys(script, 3);
    EXPECT_EQ(double_keys_left(), 3u);
    // A key is one word with the scan code in the high byte and the character in the low one: 0x1E
    // and 'a' (0x61) give 0x1E61. The up arrow has no character, so its low byte is zero.
    EXPECT_EQ(pc_read_key(), 0x1E61);
    EXPECT_EQ(pc_read_key(), 0x4800);
    EXPECT_EQ(pc_read_key(), 0x1C0D);
    EXPECT_EQ(double_keys_left(), 0u);

    // Set before the script is overrun: the report then lands in the vector instead of failing
    // this very test.
    double_set_failure_hook(record_report);
    // Five reads past the end, each answered with Esc, must leave a single report.
    for (int i = 0; i < 5; ++i) EXPECT_EQ(pc_read_key(), 0x011B);
    platform_reset(); // puts the test's own hook back
    ASSERT_EQ(reports.size(), 1u);
    EXPECT_NE(reports[0].find("after all 3 scripted keys"), std::string::npos) << reports[0];
}

// The watcher gets the number of keys already read. It sees 0 and 1; called after the key was
// taken, it would see 1 and 2.
TEST_F(DoubleTest, KeyWaitsAreWatchedBeforeTheKeyIsTaken) {
    double_type("ab");
    std::vector<std::size_t> seen;
    double_watch_key_waits(
        [](std::size_t keys_read, void* context) {
            static_cast<std::vector<std::size_t>*>(context)->push_back(keys_read);
        },
        &seen);
    pc_read_key();
    pc_read_key();
    EXPECT_EQ(seen, (std::vector<std::size_t>{0, 1}));
}

// Typed characters come with a zero scan code, so 'C' is the whole word, while the pushed Esc
// keeps its own 0x01.
TEST_F(DoubleTest, TypedTextAndPushedKeysAppend) {
    double_type("C:\\");
    double_push_key(double_key_esc);
    EXPECT_EQ(double_keys_left(), 4u);
    EXPECT_EQ(pc_read_key(), 'C');
    EXPECT_EQ(pc_read_key(), ':');
    EXPECT_EQ(pc_read_key(), '\\');
    EXPECT_EQ(pc_read_key(), 0x011B);
}

TEST_F(DoubleTest, VideoModeSevenShowsTheMonochromeBuffer) {
    EXPECT_EQ(pc_video_mode(), 3);
    EXPECT_EQ(pc_text_memory(), double_colour_memory());
    double_set_video_mode(7);
    EXPECT_EQ(pc_text_memory(), double_mono_memory());
    double_set_video_mode(2);
    EXPECT_EQ(pc_text_memory(), double_colour_memory());
    // Each cell is a character byte and then its attribute. Checking the first and the last cell
    // shows that both buffers start blank over their full length.
    for (std::uint8_t* memory : {double_colour_memory(), double_mono_memory()}) {
        EXPECT_EQ(memory[0], 0x20);
        EXPECT_EQ(memory[1], 0x07);
        EXPECT_EQ(memory[pc_screen_bytes - 2], 0x20);
        EXPECT_EQ(memory[pc_screen_bytes - 1], 0x07);
    }
}

TEST_F(DoubleTest, CursorAndDisplayState) {
    PcCursor cursor = pc_get_cursor();
    EXPECT_EQ(cursor.row, 0);
    EXPECT_EQ(cursor.column, 0);
    EXPECT_EQ(cursor.start_line, 6);
    EXPECT_EQ(cursor.end_line, 7);
    pc_set_cursor_position(12, 9);
    // The shape comes back exactly as set, even with a start line beyond the end line.
    pc_set_cursor_shape(0x20, 0);
    cursor = pc_get_cursor();
    EXPECT_EQ(cursor.row, 12);
    EXPECT_EQ(cursor.column, 9);
    EXPECT_EQ(cursor.start_line, 0x20);
    EXPECT_EQ(cursor.end_line, 0);
    EXPECT_FALSE(double_display_started());
    EXPECT_EQ(pc_start(), 0);
    EXPECT_TRUE(double_display_started());
    pc_stop();
    EXPECT_FALSE(double_display_started());
}

// Nothing is translated: the bare newline gains no carriage return, and the byte beyond ASCII
// stays one byte.
TEST_F(DoubleTest, ConsoleKeepsEveryByte) {
    console_print("one\r\n");
    console_print("\xB1two\n");
    EXPECT_EQ(double_console(), "one\r\n\xB1two\n");
    double_clear_console();
    EXPECT_EQ(double_console(), "");
}

TEST_F(DoubleTest, TheNthCreateFails) {
    // Creates are counted from one, and only the second fails; the third works again.
    double_fail_create(2);
    DosHandle first = dos_create("\\ONE", 0);
    EXPECT_GE(first, 0);
    EXPECT_EQ(dos_create("\\TWO", 0), -1);
    DosHandle third = dos_create("\\THREE", 0);
    EXPECT_GE(third, 0);
    dos_close(first);
    dos_close(third);
    // Drive 2 is C:, the current drive, where the rooted name would have gone. A failed create
    // must leave no file behind.
    EXPECT_FALSE(host_file_exists(double_host_path(2, "TWO")));
}

// Each step writes `asked` bytes into file `file` and expects `result`.
struct WriteStep {
    // Index into the two files of run_writes: 0 is A.BIN, 1 is B.BIN.
    int file;
    // At most 16, the size of the data array that the write takes its bytes from.
    std::uint32_t asked;
    std::int32_t result;
};

// Any write limit has to be set before the call. Each write starts again at the first byte of
// data, so a file's content shows how its writes were cut. Both files are closed before the caller
// reads them back.
void run_writes(const WriteStep* steps, std::size_t count) {
    DosHandle files[2] = {dos_create("\\A.BIN", 0), dos_create("\\B.BIN", 0)};
    ASSERT_GE(files[0], 0);
    ASSERT_GE(files[1], 0);
    const char data[16] = "0123456789abcde";
    for (std::size_t i = 0; i < count; ++i) {
        EXPECT_EQ(dos_write(files[steps[i].file], data, steps[i].asked), steps[i].result)
            << "step " << i;
    }
    dos_close(files[0]);
    dos_close(files[1]);
}

TEST_F(DoubleTest, PerFileWriteLimitIsAFullDiskForEachFile) {
    double_limit_file_writes(10);
    // Of A.BIN's 10 bytes the first write takes 6, the second gets the 4 left as a short count,
    // and the third fails. B.BIN has 10 of its own. Writing zero bytes gives 0 even to the full
    // file.
    const WriteStep steps[] = {{0, 6, 6},   {0, 6, 4},  {0, 6, -1},
                               {1, 10, 10}, {1, 1, -1}, {0, 0, 0}};
    run_writes(steps, std::size(steps));
    EXPECT_EQ(read_host_file(double_host_path(2, "A.BIN")), "0123450123");
    EXPECT_EQ(read_host_file(double_host_path(2, "B.BIN")), "0123456789");
}

TEST_F(DoubleTest, TotalWriteLimitIsSharedByAllFiles) {
    double_limit_total_writes(10);
    // A.BIN takes 6 of the shared 10, so B.BIN gets 4, and after that both files fail.
    const WriteStep steps[] = {{0, 6, 6}, {1, 6, 4}, {0, 1, -1}, {1, 1, -1}};
    run_writes(steps, std::size(steps));
    EXPECT_EQ(read_host_file(double_host_path(2, "B.BIN")), "0123");
}

TEST_F(DoubleTest, ResetGivesFreshDrivesAndForgetsSettings) {
    // Copied into a string, because it is looked up after the reset has put another root in its
    // place.
    std::string old_root = double_drive_root(2);
    ASSERT_EQ(dos_make_dir("C:\\OLD"), 0);
    ASSERT_EQ(dos_change_dir("C:\\OLD"), 0);
    dos_select_drive(0);
    double_set_drive_present(3, true);
    double_set_free_bytes(2, 7);
    // This and the zero write limit would make the create and the write at the end of the test
    // fail, so their success proves that both were forgotten.
    double_fail_create(1);
    double_limit_total_writes(0);
    console_print("x");
    double_set_video_mode(7);
    double_push_key(double_key_enter);

    platform_reset();
    EXPECT_FALSE(host_dir_exists(old_root)); // the old temporary root is gone
    for (int drive = 0; drive < 3; ++drive) {
        ASSERT_NE(double_drive_root(drive), nullptr) << drive;
        EXPECT_TRUE(host_dir_exists(double_drive_root(drive)));
        EXPECT_EQ(double_current_dir(drive), "\\");
    }
    EXPECT_EQ(double_drive_root(3), nullptr);
    EXPECT_EQ(dos_current_drive(), 2);
    // Zero asks for the current drive, which is C: again, so this also shows that the 7 bytes set
    // for it are gone.
    EXPECT_EQ(dos_free_bytes(0), double_default_free_bytes);
    EXPECT_EQ(double_console(), "");
    EXPECT_EQ(pc_video_mode(), 3);
    EXPECT_EQ(double_keys_left(), 0u);
    DosHandle h = dos_create("\\NEW.BIN", 0);
    ASSERT_GE(h, 0);
    EXPECT_EQ(dos_write(h, "ab", 2), 2);
    dos_close(h);
}

TEST_F(DoubleTest, ProgramPathIsAHostPath) {
    char path[4096];
    ASSERT_EQ(dos_program_path(path, sizeof path), 0);
    char self[4096] = {};
    // readlink writes no terminating zero; the cleared buffer and the byte held back supply it.
    ASSERT_GT(readlink("/proc/self/exe", self, sizeof self - 1), 0);
    EXPECT_STREQ(path, self);
    double_set_program_path("/tmp/INSTALL.EXE");
    ASSERT_EQ(dos_program_path(path, sizeof path), 0);
    EXPECT_STREQ(path, "/tmp/INSTALL.EXE");
    // The path needs 17 bytes with its zero, so a buffer of 5 is refused.
    EXPECT_EQ(dos_program_path(path, 5), -1);
}

} // namespace
