// draw_box and the modal screens: geometry, texts, attributes, and the screen put back.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "payload/settings.h"
#include "tests/support/screen_dump.h"
#include "tests/support/settings_screens.h"
#include "tests/textui/textui_test.h"
#include "textui/boxes.h"
#include "textui/images.h"

namespace {

using BoxesTest = TextuiTest;

// Draws boxes and modal screens into the double's screen grid and reads characters and attributes
// back cell by cell. For screens that wait for a key, run_until_key_wait hands back the screen as
// it stood at the wait, while the live grid shows what remains once the call has returned. Golden
// comparisons look at the live grid, so a captured screen is copied into it first. Loops over
// cases call platform_reset for each case, so that neither keys nor cells of one case reach the
// next.
TEST_F(BoxesTest, SmallestBoxIsTwoCornersAndItsShadowCoversOnlyTheBottomRow) {
    fill_grid('.', 0x07);
    draw_box(10, 5, 12, 6, 0x4F); // x2 = x1 + 2, y2 = y1 + 1
    // x1 and x2 + 1 are blank margins in the box's attribute, so 10 and 12 cover columns 10-13,
    // with the corners in 11 and 12.
    const char* rows[] = {" \xDA\xBF ", " \xC0\xD9 "};
    for (int r = 0; r < 2; ++r)
        for (int i = 0; i < 4; ++i) {
            EXPECT_EQ(char_at(10 + i, 5 + r), static_cast<std::uint8_t>(rows[r][i]))
                << "column " << 10 + i << ", row " << 5 + r;
            EXPECT_EQ(attr_at(10 + i, 5 + r), 0x4F);
        }
    // Right shadow: columns 14-15 of row 6 only; lower shadow: columns 12-15 of row 7.
    for (int y = 4; y <= 8; ++y)
        for (int x = 8; x <= 17; ++x) {
            bool box = y >= 5 && y <= 6 && x >= 10 && x <= 13;
            // The shadow is the box moved two columns right and one row down, less the box itself:
            // columns 10-13, rows 5-6 become 12-15, rows 6-7, and the box hides 12-13 of row 6.
            bool shadow = (y == 6 && (x == 14 || x == 15)) || (y == 7 && x >= 12 && x <= 15);
            if (box) continue;
            // A shadow changes attributes only; the dots under it must survive.
            EXPECT_EQ(char_at(x, y), '.') << x << "," << y;
            EXPECT_EQ(attr_at(x, y), shadow ? 0x08 : 0x07) << x << "," << y;
        }
}

TEST_F(BoxesTest, BoxCellsMarginsAndShadowFollowTheFrameLayout) {
    fill_grid('.', 0x07);
    draw_box(3, 4, 9, 8, 0x38); // covers columns 3-10, rows 4-8
    const char* rows[] = {
        " \xDA\xC4\xC4\xC4\xC4\xBF ", // row 4: margin, corner, four edges, corner, margin
        " \xB3    \xB3 ",             // rows 5-7
        " \xB3    \xB3 ",
        " \xB3    \xB3 ",
        " \xC0\xC4\xC4\xC4\xC4\xD9 ", // row 8
    };
    for (int r = 0; r < 5; ++r)
        for (int i = 0; i < 8; ++i) {
            EXPECT_EQ(char_at(3 + i, 4 + r), static_cast<std::uint8_t>(rows[r][i]))
                << 3 + i << "," << 4 + r;
            EXPECT_EQ(attr_at(3 + i, 4 + r), 0x38) << 3 + i << "," << 4 + r;
        }
    // The sweep covers the whole screen, so a stray write far from the box fails too.
    for (int y = 1; y <= 25; ++y)
        for (int x = 1; x <= 80; ++x) {
            if (y >= 4 && y <= 8 && x >= 3 && x <= 10) continue;
            // Columns 3-10, rows 4-8 moved by two and one give columns 5-12, rows 5-9. What the
            // box leaves uncovered is columns 11-12 beside it and the full row 9 below it.
            bool shadow =
                ((x == 11 || x == 12) && y >= 5 && y <= 8) || (y == 9 && x >= 5 && x <= 12);
            EXPECT_EQ(char_at(x, y), '.') << x << "," << y;
            EXPECT_EQ(attr_at(x, y), shadow ? 0x08 : 0x07) << x << "," << y;
        }
}

TEST_F(BoxesTest, ShadowOverTextKeepsTheText) {
    fill_grid(' ', 0x07);
    std::string line;
    // Changing letters make a shifted or blanked cell visible, which a row of one repeated
    // character would hide.
    for (int i = 0; i < 80; ++i) line += static_cast<char>('a' + i % 26);
    put_text(1, 14, line.c_str(), 0x1E);
    std::vector<std::uint8_t> before = grid_copy();
    // The box ends at row 13 and covers columns 2-76, so its lower shadow falls on the text row,
    // in columns 4-78.
    draw_box(2, 9, 75, 13, 0x4F);
    for (int x = 4; x <= 78; ++x) {
        EXPECT_EQ(char_at(x, 14), cell_char(before, x, 14)) << "column " << x;
        EXPECT_EQ(attr_at(x, 14), 0x08) << "column " << x;
    }
    // Column 3 lies under the box but left of its shadow, and column 79 is the first past it. Both
    // keep the text's own attribute, which pins the shadow's two ends.
    EXPECT_EQ(attr_at(3, 14), 0x1E);
    EXPECT_EQ(attr_at(79, 14), 0x1E);
}

// The main screen comes from an image, not from draw_box, so the two can drift apart. The test
// draws the panel again over the same background and compares every cell that both are meant to
// share, shadow included (columns up to 73, row 16).
TEST_F(BoxesTest, PanelBoxMatchesTheMainScreensPanelApartFromCaptionAndLeftMargin) {
    draw_settings_main_screen();
    std::vector<std::uint8_t> image = grid_copy();
    fill_rows(1, 26, 0xB1, 0x17);
    draw_box(8, 7, 70, 15, 0x1F);
    for (int y = 7; y <= 16; ++y)
        for (int x = 8; x <= 73; ++x) {
            if (y == 7 && x >= 11 && x <= 43) continue; // the caption in the top edge
            bool label_row = y >= 9 && y <= 13 && x >= 12 && x <= 69;
            if (label_row) continue; // labels and the bar are the image's own
            // The left margin is the one place where the colours differ: the image keeps the
            // background's 0x17 there, while draw_box paints its margin 0x1F. Only the character
            // has to agree.
            if (x == 8 && y <= 15) {
                EXPECT_EQ(char_at(x, y), cell_char(image, x, y));
                EXPECT_EQ(cell_attr(image, x, y), 0x17);
                continue;
            }
            EXPECT_EQ(char_at(x, y), cell_char(image, x, y)) << x << "," << y;
            EXPECT_EQ(attr_at(x, y), cell_attr(image, x, y)) << x << "," << y;
        }
}

TEST_F(BoxesTest, MessageBoxShowsItsLinesAndPutsEveryCellBack) {
    struct Case {
        const char* golden;
        const char* first;
        const char* second;
    } cases[] = {
        {"message_one_line", "Error: Invalid drive/directory.", nullptr},
        {"message_two_lines",
         "WARNING: One or more files are DAMAGED.  Please contact the authors at:",
         "The sfxkit team, phone 555-0100"},
        {"message_empty_second_line", "Error: Not enough space on destination!", ""},
    };
    for (const Case& c : cases) {
        platform_reset();
        draw_settings_main_screen();
        std::vector<std::uint8_t> before = grid_copy();
        // The box opens and closes inside this call; wait.screen holds what was displayed while it
        // waited for its key.
        KeyWait wait = run_until_key_wait([&] { message_box(c.first, c.second); });
        ASSERT_TRUE(wait.reached) << c.golden;
        // The grid after closing has to be copied before the next line overwrites it with the
        // captured screen.
        std::vector<std::uint8_t> shown = grid_copy();
        std::memcpy(grid(), wait.screen.data(), pc_screen_bytes);
        EXPECT_TRUE(screen_matches_golden(c.golden));
        EXPECT_EQ(shown, before) << c.golden << ": every cell as before";
    }
}

// A null second line and an empty one are different requests: null puts the top edge on row 9,
// while "" still reserves the line and moves the top up to row 8.
TEST_F(BoxesTest, MessageBoxGeometryDependsOnlyOnWhetherASecondLineIsGiven) {
    struct Case {
        const char* second;
        int top;
    } cases[] = {{nullptr, 9}, {"", 8}, {"x", 8}};
    for (const Case& c : cases) {
        platform_reset();
        fill_grid('.', 0x07);
        KeyWait wait = run_until_key_wait([&] { message_box("first", c.second); });
        EXPECT_EQ(cell_char(wait.screen, 3, c.top), 0xDA);
        // The dot above the corner shows that the box starts here and not a row higher.
        EXPECT_EQ(cell_char(wait.screen, 3, c.top - 1), '.');
        std::string first_row;
        for (int x = 5; x < 10; ++x)
            first_row += static_cast<char>(cell_char(wait.screen, x, c.top + 2));
        EXPECT_EQ(first_row, "first");
        EXPECT_EQ(cell_attr(wait.screen, 5, c.top + 2), 0x4F);
        // The second text row is blank for both null and "", so only the position of the top edge
        // tells these cases apart.
        EXPECT_EQ(cell_char(wait.screen, 5, c.top + 3),
                  c.second != nullptr && *c.second ? 'x' : ' ');
    }
}

TEST_F(BoxesTest, AskOverwriteShowsThePathAboveTheQuestion) {
    draw_settings_main_screen();
    std::vector<std::uint8_t> before = grid_copy();
    KeyWait wait = run_until_key_wait([] { ask_overwrite("C:\\SFXDEMO\\README.TXT"); });
    ASSERT_TRUE(wait.reached);
    // As for the message box, the restored grid is saved before the captured screen replaces it
    // for the golden comparison.
    std::vector<std::uint8_t> shown = grid_copy();
    std::memcpy(grid(), wait.screen.data(), pc_screen_bytes);
    EXPECT_TRUE(screen_matches_golden("ask_overwrite"));
    EXPECT_EQ(shown, before);
}

// Only Y, Enter, N, Esc, A and K answer; any other key rings the bell and the question stays
// (here until the N after it). Esc keeps the file: a user backing out must not lose it.
TEST_F(BoxesTest, AskOverwriteTakesOnlyItsAnswers) {
    const DoubleKey n{'N', 0x31};
    const struct {
        const char* name;
        DoubleKey key;
        OverwriteAnswer answer;
        // This also sets the length of the key script: a refused key needs one more key to end the
        // question.
        std::size_t beeps;
    } cases[] = {
        {"n", {'n', 0x31}, OverwriteAnswer::keep, 0},
        {"N", n, OverwriteAnswer::keep, 0},
        {"Esc", double_key_esc, OverwriteAnswer::keep, 0},
        {"y", {'y', 0x15}, OverwriteAnswer::overwrite, 0},
        {"Y", {'Y', 0x15}, OverwriteAnswer::overwrite, 0},
        {"Enter", double_key_enter, OverwriteAnswer::overwrite, 0},
        {"a", {'a', 0x1E}, OverwriteAnswer::overwrite_all, 0},
        {"K", {'K', 0x25}, OverwriteAnswer::keep_all, 0},
        {"digit", {'1', 0x02}, OverwriteAnswer::keep, 1},
        {"space", {' ', 0x39}, OverwriteAnswer::keep, 1},
        // Extended keys: their scan codes (0x15 is Y's, 0x48 the letter H) answer nothing either.
        {"Alt-Y", {0, 0x15}, OverwriteAnswer::keep, 1},
        {"Up arrow", double_key_up, OverwriteAnswer::keep, 1},
        {"F1", {0, 0x3B}, OverwriteAnswer::keep, 1},
    };
    for (const auto& c : cases) {
        platform_reset();
        // An extended key's scan code can stay pending in the key reader, where it would be taken
        // as the first key of the next case.
        reset_key_reader();
        // A patterned screen shows up cells put back in the wrong place, which a uniform fill
        // would not.
        fill_grid_pattern();
        std::vector<std::uint8_t> before = grid_copy();
        const DoubleKey keys[] = {c.key, n};
        // An accepted key is scripted alone, a refused one is followed by N. For "digit" the keys
        // are '1' and 'N': the bell rings once and the answer keep comes from the N. A key wrongly
        // refused runs the script out and fails; one wrongly accepted leaves the N unread.
        double_set_keys(keys, c.beeps + 1);
        EXPECT_EQ(ask_overwrite("C:\\X\\Y.TXT"), c.answer) << c.name;
        EXPECT_EQ(double_beeps(), c.beeps) << c.name;
        EXPECT_EQ(double_keys_left(), 0u) << c.name;
        EXPECT_EQ(grid_copy(), before) << c.name;
    }
}

// An extended key arrives as two reads, 0 and then its scan code. The question has to consume
// both, or the 0x50 would close the message box at once and no wait would be reached.
TEST_F(BoxesTest, ExtendedKeyAtTheQuestionLeavesNothingForTheNextReader) {
    // Down's scan code 0x50 is the letter P: it must neither answer nor reach the next box.
    const DoubleKey keys[] = {double_key_down, double_key_enter};
    double_set_keys(keys, 2);
    // The answer comes from Enter, the key after Down.
    EXPECT_EQ(ask_overwrite("C:\\A.TXT"), OverwriteAnswer::overwrite);
    KeyWait wait = run_until_key_wait([] { message_box("waits for its own key", nullptr); });
    EXPECT_TRUE(wait.reached) << "the message box was closed by a code left behind";
}

// Every line stays inside the box with a blank cell before the right frame: the box grows to
// the screen's edge for a longer line, cuts what is longer still, and a long path keeps its end.
TEST_F(BoxesTest, AlertLinesStayInsideTheirBox) {
    // The length is 3 + 60 + 13 = 76 characters, five more than the widest box can show.
    const std::string path76 = "C:\\" + std::string(60, 'D') + "\\LONGNAME.TXT";
    const struct {
        const char* name;
        // An empty second is passed to message_box as null, since "" would ask for the taller box.
        std::string first, second;
        bool question; // ask_overwrite with first as the path
        int right;     // the right frame's column
        // The widest box shows 71 characters, in columns 5-75, then a blank in 76 and the frame in
        // 77. The damage warning is exactly 71 long and fits whole; the 76-character path becomes
        // "..." and its last 68 characters.
        std::string first_shown;
    } cases[] = {
        {"short lines", "Error: Invalid drive/directory.", "", false, 75,
         "Error: Invalid drive/directory."},
        {"the damage warning",
         "WARNING: One or more files are DAMAGED.  Please contact the authors at:",
         "The sfxkit team, phone 555-0100", false, 77,
         "WARNING: One or more files are DAMAGED.  Please contact the authors at:"},
        {"a line past the widest box", std::string(80, 'x'), "", false, 77, std::string(71, 'x')},
        {"a path of 76 characters", path76, "", true, 77,
         "..." + path76.substr(path76.size() - 68)},
    };
    for (const auto& c : cases) {
        platform_reset();
        reset_key_reader();
        fill_grid('.', 0x07);
        KeyWait wait = run_until_key_wait([&] {
            if (c.question)
                ask_overwrite(c.first.c_str());
            else
                message_box(c.first.c_str(), c.second.empty() ? nullptr : c.second.c_str());
        });
        ASSERT_TRUE(wait.reached) << c.name;
        // The question has two lines, the path and the prompt, so it starts on row 8 like a
        // two-line message.
        int top = c.question || !c.second.empty() ? 8 : 9;
        // These are the rows between the top edge and the bottom edge on row 13. An overlong line
        // would overwrite the frame or the blank before it.
        for (int y = top + 1; y < 13; ++y) {
            EXPECT_EQ(cell_char(wait.screen, c.right, y), 0xB3) << c.name << ", row " << y;
            EXPECT_EQ(cell_char(wait.screen, c.right - 1, y), ' ') << c.name << ", row " << y;
        }
        EXPECT_EQ(cell_char(wait.screen, c.right + 1, 13), ' ') << c.name;
        // The margin is right + 1 and the shadow reaches two columns further. With the frame in 77
        // that is column 80, the last on the screen, so the box can grow no wider.
        EXPECT_EQ(cell_attr(wait.screen, c.right + 3, 14), 0x08) << c.name << ": the shadow";
        std::string shown;
        for (int x = 5; x < 5 + int(c.first_shown.size()); ++x)
            shown += char(cell_char(wait.screen, x, top + 2));
        EXPECT_EQ(shown, c.first_shown) << c.name;
    }
}

// The expected columns follow half the length, rounded down: x1 = 35 - length / 2, x2 = 41 +
// length / 2 and the text at x1 + 3. Lengths 24 and 25 both halve to 12 and share the box 23-53,
// the odd character taking one blank on the right.
struct CompletionCase {
    const char* golden;
    int length;
    int x1, x2; // expected draw_box columns
    int text_column;
};

TEST_F(BoxesTest, CompletionBoxIsCentredOnTheTextLength) {
    const CompletionCase cases[] = {
        {"completion_empty", 0, 35, 41, 38},
        {"completion_24", 24, 23, 53, 26},
        {"completion_25", 25, 23, 53, 26},
        {"completion_64", 64, 3, 73, 6},
    };
    for (const CompletionCase& c : cases) {
        // The 24-character case uses the shipped text, blanks at both ends included, so its golden
        // shows the real closing screen.
        std::string text =
            c.length == 24 ? std::string(" Installation complete! ") : std::string(c.length, 'x');
        platform_reset();
        fill_grid('.', 0x07);
        // The expected screen is built from draw_box and put_text, so a failure here points at the
        // placement or colours chosen by show_completion.
        draw_box(c.x1, 9, c.x2, 13, 0x3F);
        put_text(c.text_column, 11, text.c_str(), 0x30);
        std::vector<std::uint8_t> want = grid_copy();

        platform_reset();
        fill_grid('.', 0x07);
        // The key is queued beforehand because show_completion returns only after reading one.
        double_push_key(double_key_enter);
        show_completion(text.c_str());
        // Unlike the message box, the completion box stays on the screen after its key, so the
        // grid can be compared after the return.
        EXPECT_EQ(grid_copy(), want) << c.golden;
        EXPECT_EQ(double_keys_left(), 0u) << c.golden << ": one key read";
        EXPECT_TRUE(screen_matches_golden(c.golden));
    }
}

TEST_F(BoxesTest, LongestCompletionTextsShadowReachesColumn76) {
    fill_grid('.', 0x07);
    double_push_key(double_key_enter);
    // Half of 64 is 32, which puts x2 at 73, the margin at 74 and the shadow in columns 75-76.
    show_completion(std::string(64, 'x').c_str());
    EXPECT_EQ(attr_at(76, 13), 0x08);
    EXPECT_EQ(attr_at(76, 14), 0x08);
    EXPECT_EQ(attr_at(77, 13), 0x07);
    EXPECT_EQ(attr_at(77, 14), 0x07);
}

TEST_F(BoxesTest, CompletionWithTheShippedTextFillsColumns26To49) {
    fill_grid('.', 0x07);
    double_push_key(double_key_enter);
    const char* text = settings_text(settings_block, SettingsText::completion);
    // The columns checked below hold for this text of 24 characters only, so a changed setting
    // stops the test here.
    ASSERT_STREQ(text, " Installation complete! ");
    show_completion(text);
    std::string row;
    for (int x = 26; x <= 49; ++x) row += static_cast<char>(char_at(x, 11));
    EXPECT_EQ(row, text);
    EXPECT_EQ(char_at(23, 9), ' ');
    EXPECT_EQ(char_at(24, 9), 0xDA);
    EXPECT_EQ(char_at(53, 9), 0xBF);
    EXPECT_EQ(char_at(54, 9), ' ');
    // The text's own blanks lie in 26 and 49; these are the box's blank cells between the frame
    // and the text.
    for (int x : {25, 50, 51, 52}) EXPECT_EQ(char_at(x, 11), ' ') << x;
}

} // namespace
