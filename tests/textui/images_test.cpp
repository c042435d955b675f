// The crunched-image decoder, the title page and the main screen.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "payload/settings.h"
#include "tests/support/screen_dump.h"
#include "tests/support/settings_screens.h"
#include "tests/textui/textui_test.h"
#include "textui/images.h"

namespace {

using ImagesTest = TextuiTest;

// Decodes crunched and raw screen images into the 80 by 25 grid and compares the result byte for
// byte with a screen the test builds itself. An uncrunch case lists instruction bytes and the
// cells they should write; those cells are laid over a uniform background and the whole grid must
// match, so a stray write fails too. The main screen is checked against a table of spans and then
// a golden dump, the title image against its bytes in the settings block. The settings are shared,
// so the test that edits the title text restores it before it ends.
struct Written {
    int cell; // 0-based
    std::uint8_t character, attribute;
};

struct UncrunchCase {
    const char* name;
    std::vector<std::uint8_t> image;
    int length; // -1: the whole image
    // May lie off the grid: from -2 the first two characters fall away and the third lands in cell
    // 0, while from 1999 a single cell is left.
    int destination;
    std::vector<Written> cells; // a run of equal cells is given by its first and last
};

// Cells are numbered straight through the rows, so run_of(100, 256, ...) ends at cell 355 and runs
// from the second row into the fifth.
std::vector<Written> run_of(int first, int count, std::uint8_t c, std::uint8_t a) {
    std::vector<Written> cells;
    for (int i = 0; i < count; ++i) cells.push_back({first + i, c, a});
    return cells;
}

std::vector<Written> operator+(std::vector<Written> a, const std::vector<Written>& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

// Fills cells 0 to 79, one full row, before the tail runs. Writing then stands at cell 80, which
// is also the line start 0 plus 80, so a 0x18 that follows puts B in cell 80, not 160.
std::vector<std::uint8_t> eighty_and(std::vector<std::uint8_t> tail) {
    std::vector<std::uint8_t> image(80, 'x');
    for (std::uint8_t b : tail) image.push_back(b);
    return image;
}

// Attributes build up from the codes read so far: 0x0E sets the low four bits and 0x11 the
// background, so X gets 0x1E, and a later 0x04 changes the foreground alone and gives 0x14. 0x1B
// flips bit 7, which turns 0x1F into 0x9F.
TEST_F(ImagesTest, UncrunchScreenCarriesOutEachInstruction) {
    const UncrunchCase cases[] = {
        {"length 0 writes nothing", {'A', 'B'}, 0, 0, {}},
        {"characters before any colour are black on black",
         {'A', 'B'},
         -1,
         0,
         {{0, 'A', 0x00}, {1, 'B', 0x00}}},
        {"foreground then background",
         {0x0E, 0x11, 'X', 0x04, 'Y'},
         -1,
         0,
         {{0, 'X', 0x1E}, {1, 'Y', 0x14}}},
        {"background keeps foreground and blink",
         {0x0F, 0x1B, 0x11, 'a', 0x12, 'b'},
         -1,
         0,
         {{0, 'a', 0x9F}, {1, 'b', 0xAF}}},
        {"blink toggles twice back",
         {0x07, 0x1B, 'a', 0x1B, 'b'},
         -1,
         0,
         {{0, 'a', 0x87}, {1, 'b', 0x07}}},
        {"0x19 with n = 0 writes one space",
         {0x07, 0x19, 0x00, 'z'},
         -1,
         0,
         {{0, ' ', 0x07}, {1, 'z', 0x07}}},
        {"0x19 with n = 255 writes 256 spaces",
         {0x07, 0x19, 0xFF, 'z'},
         -1,
         0,
         run_of(0, 256, ' ', 0x07) + std::vector<Written>{{256, 'z', 0x07}}},
        {"0x1A writes n + 1 copies, control characters too",
         {0x07, 0x1A, 0x02, 0x01},
         -1,
         0,
         run_of(0, 3, 0x01, 0x07)},
        {"0x1A with n = 255 writes 256 cells across rows",
         {0x1A, 0xFF, 0xB1},
         -1,
         100,
         run_of(100, 256, 0xB1, 0x00)},
        {"two new lines leave a row unwritten", {0x18, 0x18, 'A'}, -1, 0, {{160, 'A', 0x00}}},
        {"a new line after 80 cells lands where writing stood", eighty_and({0x18, 'B'}), -1, 0,
         run_of(0, 80, 'x', 0x00) + std::vector<Written>{{80, 'B', 0x00}}},
        {"a new line goes 80 cells on from the line start",
         {'a', 'b', 'c', 0x18, 'd'},
         -1,
         85,
         {{85, 'a', 0x00}, {86, 'b', 0x00}, {87, 'c', 0x00}, {165, 'd', 0x00}}},
        {"0x1C to 0x1F write nothing", {0x1C, 0x1D, 0x1E, 0x1F, 'q'}, -1, 0, {{0, 'q', 0x00}}},
        {"a run whose operands lie past the length stops",
         {'A', 0x1A, 0x05, 'Z'},
         3,
         0,
         {{0, 'A', 0x00}}},
        {"spaces whose count lies past the length stop", {'A', 0x19, 0x05}, 2, 0, {{0, 'A', 0x00}}},
        {"bytes past the length are not read",
         {'A', 'B', 'C'},
         2,
         0,
         {{0, 'A', 0x00}, {1, 'B', 0x00}}},
        {"cells past the last one are dropped",
         {'A', 'B', 0x1A, 0xFF, 'C'},
         -1,
         1999,
         {{1999, 'A', 0x00}}},
        {"cells before the first one are dropped", {'A', 'B', 'C'}, -1, -2, {{0, 'C', 0x00}}},
    };
    for (const UncrunchCase& c : cases) {
        platform_reset();
        fill_grid('.', 0x5A);
        // Taken after the fill and before the decoder runs, so cells a case does not list are
        // expected to keep '.' on 0x5A.
        std::vector<std::uint8_t> want = grid_copy();
        for (const Written& w : c.cells) {
            // A cell is two bytes, character then attribute: cell 85 is bytes 170 and 171. Listed
            // cells must be 0 to 1999, as the index is not checked.
            want[w.cell * 2] = w.character;
            want[w.cell * 2 + 1] = w.attribute;
        }
        // A copy of exactly the stated length, so a read past it shows under AddressSanitizer.
        int length = c.length < 0 ? static_cast<int>(c.image.size()) : c.length;
        std::vector<std::uint8_t> image(c.image.begin(), c.image.begin() + length);
        uncrunch_screen(image.data(), static_cast<std::uint16_t>(length), c.destination);
        EXPECT_EQ(grid_copy(), want) << c.name;
    }
}

// The main screen as its layout is laid down, cell for cell; row 25 holds our banner.
struct Span {
    // Row and columns are 1-based and both ends count, so 30 to 49 holds the 20 characters of
    // "Installation Program".
    int y, x1, x2;
    const char* content; // a text of x2 - x1 + 1 characters, or one character repeated
    std::uint8_t attribute;
};

const char B1[] = "\xB1";
// The panel covers columns 8 to 71 of rows 7 to 15. Its 0x08 shadow is the same rectangle moved
// two columns right and one row down, so it shows at columns 72 and 73 from row 8 and along row 16
// from column 10.
const Span main_layout[] = {
    {2, 29, 29, " ", 0x17},
    {2, 30, 49, "Installation Program", 0x1E},
    {2, 50, 50, " ", 0x1E},
    {7, 8, 8, " ", 0x17},
    {8, 8, 8, " ", 0x17},
    {9, 8, 8, " ", 0x17},
    {10, 8, 8, " ", 0x17},
    {11, 8, 8, " ", 0x17},
    {12, 8, 8, " ", 0x17},
    {13, 8, 8, " ", 0x17},
    {14, 8, 8, " ", 0x17},
    {15, 8, 8, " ", 0x17},
    {7, 9, 11, "\xDA\xC4 ", 0x1F},
    {7, 12, 42, "Please wait - extracting files!", 0x1E},
    {7, 43, 43, " ", 0x1E},
    {7, 44, 69, "\xC4", 0x1F},
    {7, 70, 71, "\xBF ", 0x1F},
    {8, 9, 9, "\xB3", 0x1F},
    {8, 10, 69, " ", 0x1F},
    {8, 70, 71, "\xB3 ", 0x1F},
    {11, 9, 9, "\xB3", 0x1F},
    {11, 10, 69, " ", 0x1F},
    {11, 70, 71, "\xB3 ", 0x1F},
    {14, 9, 9, "\xB3", 0x1F},
    {14, 10, 69, " ", 0x1F},
    {14, 70, 71, "\xB3 ", 0x1F},
    {9, 9, 11, "\xB3  ", 0x1F},
    {10, 9, 11, "\xB3  ", 0x1F},
    {12, 9, 11, "\xB3  ", 0x1F},
    {13, 9, 11, "\xB3  ", 0x1F},
    {9, 70, 71, "\xB3 ", 0x1F},
    {10, 70, 71, "\xB3 ", 0x1F},
    {12, 70, 71, "\xB3 ", 0x1F},
    {13, 70, 71, "\xB3 ", 0x1F},
    {9, 12, 28, "Current file    :", 0x17},
    {9, 29, 69, " ", 0x17},
    {10, 12, 28, "Percent complete:", 0x17},
    {10, 29, 33, " ", 0x17},
    {10, 34, 35, "[ ", 0x1F},
    {10, 36, 65, "\xB0", 0x17},
    {10, 66, 66, " ", 0x17},
    {10, 67, 69, "]  ", 0x1F},
    {12, 12, 28, "Number          :", 0x17},
    {12, 29, 35, " ", 0x17},
    {12, 36, 43, "Current:", 0x17},
    {12, 44, 69, " ", 0x17},
    {13, 12, 28, "Of (total files):", 0x17},
    {13, 29, 69, " ", 0x17},
    {15, 9, 9, "\xC0", 0x1F},
    {15, 10, 69, "\xC4", 0x1F},
    {15, 70, 71, "\xD9 ", 0x1F},
    {8, 72, 73, B1, 0x08},
    {9, 72, 73, B1, 0x08},
    {10, 72, 73, B1, 0x08},
    {11, 72, 73, B1, 0x08},
    {12, 72, 73, B1, 0x08},
    {13, 72, 73, B1, 0x08},
    {14, 72, 73, B1, 0x08},
    {15, 72, 73, B1, 0x08},
    {16, 10, 73, B1, 0x08},
};

// Paints in layers, each over the last: the 0xB1 backdrop, the spans, then the title in row 1.
std::vector<std::uint8_t> expected_main_screen(const char* title) {
    std::vector<std::uint8_t> want(pc_screen_bytes);
    auto set = [&](int x, int y, std::uint8_t c, std::uint8_t a) {
        want[((y - 1) * 80 + x - 1) * 2] = c;
        want[((y - 1) * 80 + x - 1) * 2 + 1] = a;
    };
    for (int y = 1; y <= 25; ++y)
        for (int x = 1; x <= 80; ++x) set(x, y, 0xB1, 0x17);
    for (const Span& s : main_layout) {
        int width = s.x2 - s.x1 + 1, n = static_cast<int>(std::strlen(s.content));
        // Checks the table itself, so a text that does not fit its span is reported as a layout
        // mistake and not just as wrong cells on the screen.
        EXPECT_TRUE(n == 1 || n == width) << "layout row " << s.y << " from " << s.x1;
        for (int x = s.x1; x <= s.x2; ++x)
            set(x, s.y, static_cast<std::uint8_t>(s.content[n == 1 ? 0 : x - s.x1]), s.attribute);
    }
    int length = static_cast<int>(std::strlen(title));
    // For a title of 24 characters, (80 - 24) / 2 = 28, so it fills columns 28 to 51.
    for (int i = 0; i < length; ++i)
        set((80 - length) / 2 + i, 1, static_cast<std::uint8_t>(title[i]), 0x1E);
    return want;
}

TEST_F(ImagesTest, MainScreenMatchesThePanelLayoutCellForCell) {
    fill_grid(0x00, 0x00); // every cell must be painted by the image
    draw_settings_main_screen();
    std::vector<std::uint8_t> want = expected_main_screen(setting_text(SettingsText::title));
    // Stops at row 24 because the expected screen has plain backdrop in row 25. The banner row is
    // checked below for its position and colour, not for its wording.
    for (int y = 1; y <= 24; ++y)
        for (int x = 1; x <= 80; ++x) {
            int at = ((y - 1) * 80 + x - 1) * 2;
            EXPECT_EQ(char_at(x, y), want[at]) << "character at " << x << "," << y;
            EXPECT_EQ(attr_at(x, y), want[at + 1]) << "attribute at " << x << "," << y;
        }
    // Row 25: a blank, the banner from column 2, blanks to the end, all light grey on blue.
    EXPECT_EQ(char_at(1, 25), ' ');
    EXPECT_NE(char_at(2, 25), ' ') << "the banner starts in column 2";
    EXPECT_EQ(char_at(80, 25), ' ');
    for (int x = 1; x <= 80; ++x) EXPECT_EQ(attr_at(x, 25), 0x17) << "row 25, column " << x;
}

TEST_F(ImagesTest, MainScreenWithItsTitleMatchesTheGoldenDump) {
    // A cell the drawing skipped would keep its pattern value instead of passing as a blank.
    fill_grid_pattern();
    draw_settings_main_screen();
    EXPECT_TRUE(screen_matches_golden("main_screen"));
}

TEST_F(ImagesTest, TitleImageCoversTheWholeScreenAndLeavesTheCursor) {
    fill_grid_pattern();
    set_cursor(5, 6);
    show_settings_title_image();
    EXPECT_TRUE(screen_matches_golden("title"));
    EXPECT_EQ(std::memcmp(grid(), settings_title_cells(settings_block).data(), pc_screen_bytes), 0);
    EXPECT_EQ(pc_get_cursor().column, 4);
    EXPECT_EQ(pc_get_cursor().row, 5);
}

// The pool's title count is the one length in the block that a damaged stub could make
// anything: the screens stay inside the pool whatever it says (the sanitizer build reads the
// block from an allocation of its exact size), and a title cut short shows over black.
TEST_F(ImagesTest, TitleCountThatOverrunsThePoolKeepsBothScreensInIt) {
    struct Case {
        std::uint16_t count, title, main;
    } cases[] = {
        {0, 0, settings_pool_code_bytes},
        {100, 100, settings_pool_code_bytes - 100},
        {settings_pool_code_bytes, settings_pool_code_bytes, 0},
        {settings_pool_code_bytes + 1, settings_pool_code_bytes, 0},
        {0xFFFF, settings_pool_code_bytes, 0},
    };
    for (const Case& c : cases) {
        std::vector<unsigned char> block(settings_block, settings_block + settings_block_bytes);
        block[settings_pool_at] = std::uint8_t(c.count);
        block[settings_pool_at + 1] = std::uint8_t(c.count >> 8);
        const SettingsScreen title = settings_title_image(block.data());
        const SettingsScreen main = settings_main_image(block.data());
        EXPECT_EQ(title.length, c.title) << c.count;
        EXPECT_EQ(main.length, c.main) << c.count;
        EXPECT_EQ(title.code, block.data() + settings_pool_at + 2) << c.count;
        EXPECT_EQ(main.code + main.length, block.data() + settings_slots_at) << c.count;
        fill_grid_pattern();
        show_title_image(title.code, title.length);
        draw_main_screen(main.code, main.length, "");
    }
    // 100 bytes of the shipped title paint its first cells; the rest of the screen is black.
    std::vector<unsigned char> block(settings_block, settings_block + settings_block_bytes);
    block[settings_pool_at] = 100;
    block[settings_pool_at + 1] = 0;
    fill_grid_pattern();
    show_title_image(settings_title_image(block.data()).code, 100);
    const auto whole = settings_title_cells(settings_block);
    EXPECT_EQ(grid()[0], whole[0]);
    EXPECT_EQ(grid()[1], whole[1]);
    EXPECT_EQ(grid()[3998], 0);
    EXPECT_EQ(grid()[3999], 0) << "the last cell is blank, not what the grid held";
}

TEST_F(ImagesTest, TitleImageKeepsToItsPalette) {
    const auto cells = settings_title_cells(settings_block);
    const std::uint8_t* image = cells.data();
    for (int cell = 0; cell < 2000; ++cell) {
        std::uint8_t a = image[cell * 2 + 1];
        EXPECT_TRUE(a == 0x01 || a == 0x07 || a == 0x09 || a == 0x0B || a == 0x0F || a == 0x1F)
            << "cell " << cell << " attribute " << int(a);
    }
    for (int x = 1; x <= 80; ++x) EXPECT_EQ(image[(24 * 80 + x - 1) * 2 + 1], 0x1F);
}

// The title sits at column (80 - L) / 2, slightly left of the middle.
TEST_F(ImagesTest, TitleTextStartsAtHalfTheRemainingWidth) {
    char* slot = setting_text(SettingsText::title);
    // The tests below write through slot into the live settings, so the text has to be copied
    // before the first strcpy.
    std::string shipped = slot;
    struct Case {
        // first_column is 1-based and the division rounds down: 25 characters give 55 / 2 = 27,
        // and 1 gives 79 / 2 = 39. For length 0 it is not used, and row 1 must be plain backdrop
        // throughout.
        int length, first_column;
    } cases[] = {{24, 28}, {25, 27}, {1, 39}, {64, 8}, {0, 0}};
    for (const Case& c : cases) {
        platform_reset();
        std::string title(static_cast<std::size_t>(c.length), 'T');
        std::strcpy(slot, title.c_str());
        draw_settings_main_screen();
        for (int x = 1; x <= 80; ++x) {
            bool in_title = c.length > 0 && x >= c.first_column && x < c.first_column + c.length;
            EXPECT_EQ(char_at(x, 1), in_title ? 'T' : 0xB1) << c.length << ": column " << x;
            EXPECT_EQ(attr_at(x, 1), in_title ? 0x1E : 0x17) << c.length << ": column " << x;
        }
    }
    // The EXPECT checks above do not leave the test when they fail, so the text is put back in
    // that case too.
    std::strcpy(slot, shipped.c_str());
}

} // namespace
