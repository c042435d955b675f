// Screen cells, rows, snapshots, the cursor and the key reader.
#include <gtest/gtest.h>

#include "tests/textui/textui_test.h"
#include "textui/screen.h"

namespace {

using ScreenTest = TextuiTest;

// Exercises the 1-based cell, row, cursor and key routines on the platform double and checks its
// memory and key queue directly. The drawing tests fill the grid with a known background, make one
// call and then look at each cell, so a write outside the intended range fails as well. The key
// reader holds a pending scan code between calls; the fixture clears it before each test, and
// within a test the order of the reads matters.
TEST_F(ScreenTest, CellAddressFollowsTheGridAndRefusesCellsOutsideIt) {
    struct Case {
        int x, y;
        int offset; // -1: outside the grid
    } cases[] = {
        {1, 1, 0},   {2, 1, 2},  {80, 1, 158}, {1, 2, 160},  {80, 25, 3998}, {0, 1, -1},
        {81, 1, -1}, {1, 0, -1}, {1, 26, -1},  {-5, -5, -1}, {80, 26, -1},
    };
    for (const Case& c : cases) {
        std::uint8_t* at = cell_address(c.x, c.y);
        if (c.offset < 0)
            EXPECT_EQ(at, nullptr) << c.x << "," << c.y;
        else
            EXPECT_EQ(at, grid() + c.offset) << c.x << "," << c.y;
    }
}

TEST_F(ScreenTest, CellAddressChoosesTheBufferByTheVideoModeEachTime) {
    double_set_video_mode(7);
    EXPECT_EQ(cell_address(1, 1), double_mono_memory());
    put_text(1, 1, "M", 0x07);
    // The mode changes between two writes to the same cell. An address remembered from the first
    // call would send C to the mono buffer, and the check for M there would fail.
    double_set_video_mode(3);
    EXPECT_EQ(cell_address(1, 1), double_colour_memory());
    put_text(1, 1, "C", 0x07);
    EXPECT_EQ(double_mono_memory()[0], 'M');
    EXPECT_EQ(double_colour_memory()[0], 'C');
}

struct TextCase {
    const char* name;
    int x, y;
    const char* text;
    // From x 75, y 5 this is 4 * 80 + 74 = 394.
    int first_cell;    // 0-based cell that takes the first character written
    // From x 79, y 0 writing starts at cell -2, so A and B are dropped and C is the first
    // character to reach the grid, in cell 0.
    int dropped_front; // characters that fell before the first cell of the grid
    int written;
};

TEST_F(ScreenTest, PutTextRunsOnAcrossRowsAndDropsCellsOutsideTheGrid) {
    const TextCase cases[] = {
        {"plain", 10, 3, "abc", 169, 0, 3},
        {"wraps into the next row", 75, 5, "ABCDEFGHIJ", 394, 0, 10},
        {"empty writes nothing", 5, 5, "", 324, 0, 0},
        {"last row drops the rest", 78, 25, "ABCDE", 1997, 0, 3},
        {"before the first cell", 79, 0, "ABCD", 0, 2, 2},
    };
    for (const TextCase& c : cases) {
        platform_reset();
        fill_grid('.', 0x07);
        // Kept to show that writing in colour mode leaves the mono buffer alone.
        std::vector<std::uint8_t> mono_before(double_mono_memory(),
                                              double_mono_memory() + pc_screen_bytes);
        put_text(c.x, c.y, c.text, 0x4F);
        for (int cell = 0; cell < 2000; ++cell) {
            bool written = cell >= c.first_cell && cell < c.first_cell + c.written;
            std::uint8_t want_char =
                written ? static_cast<std::uint8_t>(c.text[c.dropped_front + cell - c.first_cell])
                        : '.';
            // ASSERT ends the test at the first wrong cell; one shifted text could otherwise
            // report hundreds.
            ASSERT_EQ(grid()[cell * 2], want_char) << c.name << ": cell " << cell;
            ASSERT_EQ(grid()[cell * 2 + 1], written ? 0x4F : 0x07) << c.name << ": cell " << cell;
        }
        EXPECT_EQ(
            std::vector<std::uint8_t>(double_mono_memory(), double_mono_memory() + pc_screen_bytes),
            mono_before)
            << c.name;
    }
}

// Tab and carriage return each take one cell and move nothing, since put_text stores the codes in
// screen memory instead of acting on them.
TEST_F(ScreenTest, PutTextWritesControlCodesAsTheyAre) {
    put_text(1, 1, "\x01\x09\x0d\xff", 0x17);
    EXPECT_EQ(char_at(1, 1), 0x01);
    EXPECT_EQ(char_at(2, 1), 0x09);
    EXPECT_EQ(char_at(3, 1), 0x0D);
    EXPECT_EQ(char_at(4, 1), 0xFF);
}

TEST_F(ScreenTest, FillRowsPaintsUpToButNotIncludingTheEndRow) {
    struct Case {
        int first, end;
        int painted_first, painted_last; // rows; painted_last < painted_first: none
    } cases[] = {
        {3, 24, 3, 23},
        {5, 5, 1, 0},
        {6, 5, 1, 0},
        {1, 26, 1, 25},
        {24, 28, 24, 25},         // rows past the grid are dropped
        {-2, 2, 1, 1},            // so are rows before it
        {-100000, 100000, 1, 25}, // and a range far wider than the screen
    };
    for (const Case& c : cases) {
        platform_reset();
        fill_grid('.', 0x07);
        fill_rows(c.first, c.end, 0xB1, 0x17);
        for (int y = 1; y <= 25; ++y) {
            // For an empty range the table gives rows 1 to 0, which no y satisfies, so the whole
            // grid must keep its background.
            bool painted = y >= c.painted_first && y <= c.painted_last;
            for (int x = 1; x <= 80; ++x) {
                ASSERT_EQ(char_at(x, y), painted ? 0xB1 : '.')
                    << c.first << ".." << c.end << " at " << x << "," << y;
                ASSERT_EQ(attr_at(x, y), painted ? 0x17 : 0x07);
            }
        }
    }
}

TEST_F(ScreenTest, RestoreScreenPutsBackEveryCharacterAndAttribute) {
    fill_grid_pattern();
    std::vector<std::uint8_t> before = grid_copy();
    ScreenSnapshot snapshot;
    save_screen(&snapshot);
    // Overwrites both bytes of all 25 rows with values the pattern does not contain, so each cell
    // has to come back from the snapshot.
    fill_rows(1, 26, 0xDB, 0x4F);
    put_text(1, 1, "drawn over", 0x1E);
    restore_screen(&snapshot);
    EXPECT_EQ(grid_copy(), before);
}

TEST_F(ScreenTest, CursorPositionsAreOneBasedOverTheZeroBasedPlatform) {
    set_cursor(10, 13);
    EXPECT_EQ(pc_get_cursor().column, 9);
    EXPECT_EQ(pc_get_cursor().row, 12);
    int x = 0, y = 0;
    get_cursor(&x, &y);
    EXPECT_EQ(x, 10);
    EXPECT_EQ(y, 13);

    set_cursor_shape(0x20, 0x00);
    std::uint8_t start = 0, end = 0;
    get_cursor_shape(&start, &end);
    EXPECT_EQ(start, 0x20);
    EXPECT_EQ(end, 0x00);
    EXPECT_EQ(pc_get_cursor().column, 9) << "a shape change keeps the position";
}

TEST_F(ScreenTest, ReadKeyHandsAnExtendedKeysScanCodeToTheNextCall) {
    const DoubleKey script[] = {
        {'a', 0x1E}, double_key_up, {13, 0x1C}, double_key_down, double_key_down};
    double_set_keys(script, std::size(script));
    EXPECT_EQ(read_key(), 'a');
    EXPECT_EQ(read_key(), 0);
    // Counted between the two halves of the up arrow: its 0 has been returned and its scan code is
    // still waiting.
    std::size_t left = double_keys_left();
    EXPECT_EQ(read_key(), 0x48) << "the pending scan code";
    EXPECT_EQ(double_keys_left(), left) << "the pending scan code reads no key";
    EXPECT_EQ(read_key(), 13) << "a character key leaves nothing pending";
    EXPECT_EQ(read_key(), 0);
    EXPECT_EQ(read_key(), 0x50);
    // The same key twice takes four reads, 0, 0x50, 0, 0x50. The code must be forgotten once
    // handed out, or the second press would not begin with 0 again.
    EXPECT_EQ(read_key(), 0);
    EXPECT_EQ(read_key(), 0x50);
    EXPECT_EQ(double_keys_left(), 0u);
}

TEST_F(ScreenTest, UpcaseCharTurnsOnlyLowercaseLettersIntoCapitals) {
    // The characters just outside a to z, '`' and '{', stay, as do codes from 0x80 up. In 0x0161
    // the low byte 0x61 becomes 0x41 and the high byte is kept, giving 0x0141.
    struct Case {
        std::uint16_t in, out;
    } cases[] = {
        {'n', 'N'}, {'a', 'A'},   {'z', 'Z'},   {'N', 'N'},   {'0', '0'},       {0, 0},
        {'`', '`'}, {'{', '{'},   {0xE4, 0xE4}, {0x84, 0x84}, {0x50, 0x50},     {13, 13},
        {27, 27},   {0x41, 0x41}, {0xFF, 0xFF}, {0x61, 0x41}, {0x0161, 0x0141}, // low byte only
    };
    for (const Case& c : cases) EXPECT_EQ(upcase_char(c.in), c.out) << std::hex << c.in;
}

} // namespace
