// The progress panel that extraction drives: the bar and percentage arithmetic, and the cells
// each routine writes. (Kept beside the extraction tests, its only caller besides the run.)
#include <gtest/gtest.h>

#include <cstring>

#include "tests/support/test_support.h"
#include "textui/panel.h"
#include "textui/screen.h"

namespace {

// Calls the panel's drawing routines and reads the screen grid back cell by cell, characters and
// attributes apart, since a cell holds the character byte first and the attribute byte after it.
// The arithmetic and padding tests need no screen. In the others, successive calls draw over the
// same cells, so the order of the calls and table rows matters: a shorter value after a longer one
// shows whether the old text was cleared.
std::string cells(int x, int y, int n) {
    std::string s;
    for (int i = 0; i < n; ++i) s += char(*cell_address(x + i, y));
    return s;
}

std::string attributes(int x, int y, int n) {
    std::string s;
    for (int i = 0; i < n; ++i) s += char(cell_address(x + i, y)[1]);
    return s;
}

const std::string full_bar(30, char(0xDB));
const std::string empty_bar(30, char(0xB0));

// The share is cut to a whole percentage, then scaled and cut again: 199 of 200 gives 99, and 99 *
// 30 / 100 gives 29 cells. A total of zero counts as complete, which also avoids a division by
// zero.
TEST(ScaleProgress, CutsToAWholePercentageBeforeScaling) {
    const struct {
        std::uint32_t done, total;
        std::int16_t width, cells;
    } cases[] = {
        {1, 4, 30, 7},
        {1, 4, 99, 24},
        {199, 200, 30, 29},
        {199, 200, 99, 98},
        {200, 200, 99, 99},
        {0, 200, 30, 0},
        {0, 0, 30, 30},
        {5, 0, 99, 99},
        // Beyond the 32-bit signed range of done * 100, and done above total: never over the
        // width.
        {21474837, 42949674, 99, 49},
        {4000000000u, 4000000001u, 30, 29},
        {4294967295u, 4294967295u, 99, 99},
        {300, 200, 30, 30},
        {4294967295u, 1, 99, 99},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(scale_progress(c.done, c.total, c.width), c.cells)
            << c.done << " of " << c.total << " in " << c.width;
    }
}

TEST(PadRight, FillsToTheWidthAndLeavesLongerTextsAlone) {
    const struct {
        const char* text;
        int width;
        const char* padded;
    } cases[] = {{"", 3, "   "}, {"5", 2, "5 "}, {"99", 2, "99"}, {"ABCDEF", 4, "ABCDEF"}};
    for (const auto& c : cases) {
        // Padding happens in place, so the buffer must hold the wider of text and width plus the
        // zero.
        char buffer[16];
        std::strcpy(buffer, c.text);
        pad_right(buffer, c.width);
        EXPECT_STREQ(buffer, c.padded);
    }
}

class PanelTest : public PlatformTest {};

// A width of 99 keeps the percentage to two digits: 50 of 1000 is 5 percent, so the bar gets 5 *
// 30 / 100 = 1 cell and the number is 5 * 99 / 100 = 4. That row follows a "99", so its second
// digit has to be blanked.
TEST_F(PanelTest, ProgressBarAndPercentage) {
    const struct {
        std::uint32_t done, total;
        std::string bar, percent;
    } cases[] = {
        {0, 1000, empty_bar, "0 "},
        {1, 4, std::string(7, char(0xDB)) + std::string(23, char(0xB0)), "24"},
        {1000, 1000, full_bar, "99"},
        {0, 0, full_bar, "99"},
        {50, 1000, std::string(1, char(0xDB)) + std::string(29, char(0xB0)), "4 "},
        {3000000000u, 4000000000u, std::string(22, char(0xDB)) + std::string(8, char(0xB0)), "74"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.done) + " of " + std::to_string(c.total));
        show_progress(c.done, c.total);
        EXPECT_EQ(cells(36, 10, 30), c.bar);
        EXPECT_EQ(attributes(36, 10, 30), std::string(30, char(0x17)));
        EXPECT_EQ(cells(30, 10, 2), c.percent) << "no digit left from the last value";
        EXPECT_EQ(attributes(30, 10, 2), std::string(2, char(0x1F)));
        EXPECT_EQ(cells(66, 10, 1), " ") << "the bar ran past its 30 cells";
    }
}

TEST_F(PanelTest, EntryNameNumberAndCount) {
    set_panel_entry_count(11);
    // Half done puts filled cells in the bar first, so the empty bar below proves that show_entry
    // resets it.
    show_progress(5, 10);
    show_entry(9, "LONGNAME.TXT");
    EXPECT_EQ(cells(30, 9, 12), "LONGNAME.TXT");
    EXPECT_EQ(cells(36, 10, 30), empty_bar);
    EXPECT_EQ(cells(30, 10, 2), "49") << "the percentage is left as it was";
    EXPECT_EQ(cells(30, 12, 2), "9 ");
    EXPECT_EQ(cells(30, 13, 3), "11 ");

    show_entry(10, "A.B");
    EXPECT_EQ(cells(30, 9, 13), "A.B          ") << "the longer name left a trace";
    EXPECT_EQ(cells(30, 12, 3), "10 ");
    EXPECT_EQ(cells(30, 13, 3), "11 ");
    EXPECT_EQ(attributes(30, 9, 12), std::string(12, char(0x1F)));

    // A 13-byte name from a header without its zero: the field's 12 cells only.
    show_entry(11, "THIRTEEN.TXTX");
    EXPECT_EQ(cells(30, 9, 13), "THIRTEEN.TXT ");
}

// Both numbers are shown as signed 16-bit values: 32768 becomes -32768, and 65535 becomes 65535 -
// 65536 = -1.
TEST_F(PanelTest, NumbersAboveSignedRangeShowWithAMinus) {
    set_panel_entry_count(65535);
    show_entry(32768, "X");
    EXPECT_EQ(cells(30, 12, 6), "-32768");
    EXPECT_EQ(cells(30, 13, 2), "-1");
}

TEST_F(PanelTest, StatusWordReplacesAllFifteenCells) {
    show_status(2);
    EXPECT_EQ(cells(45, 12, 15), "Reading/Writing");
    // "Extracting" has 10 letters, so five blanks must cover the tail of the longer word.
    show_status(1);
    EXPECT_EQ(cells(45, 12, 16), "Extracting      ");
    // A value other than 1 and 2 gets the same word as 2.
    show_status(7);
    EXPECT_EQ(cells(45, 12, 15), "Reading/Writing");
    EXPECT_EQ(attributes(45, 12, 15), std::string(15, char(0x1F)));
}

} // namespace
