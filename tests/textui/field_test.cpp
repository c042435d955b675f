// The field editor: key sequences against text, cursor, shape and result, and the work-buffer
// operations under it.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/textui/textui_test.h"
#include "textui/field.h"

namespace {

using FieldTest = TextuiTest;

// Drives edit_field with scripted keys and checks the text on the screen, the cursor, the bell and
// the string handed back, then tests the buffer operations beneath it directly. Small helpers
// build key scripts that are joined in order and given to the double. Enter makes edit_field
// return 1 and store the text, while Esc returns -1 and leaves the caller's string alone. The key
// reader can hold a pending scan code between calls, so loops reset it together with the platform.
// Field positions here count from 1, but the cursor read back from the double counts from 0.
constexpr int fx = 10, fy = 13;
constexpr std::uint8_t fattr = 0x17;

// Keys of a script, written compactly: text characters as they are, and these for the rest.
const DoubleKey bs = double_key_backspace, home = double_key_home, end = double_key_end,
                left = double_key_left, right = double_key_right, ins = double_key_insert,
                del = double_key_delete, up = double_key_up;

// The order of the parts is the order of typing.
std::vector<DoubleKey> keys_of(std::initializer_list<std::vector<DoubleKey>> parts) {
    std::vector<DoubleKey> all;
    for (const auto& p : parts) all.insert(all.end(), p.begin(), p.end());
    return all;
}
// Each byte becomes a key with scan code 0. The terminating zero ends the script, so extended
// keys, whose character is 0, have to come from k instead.
std::vector<DoubleKey> typed(const char* text) {
    std::vector<DoubleKey> keys;
    for (; *text; ++text) keys.push_back({static_cast<std::uint8_t>(*text), 0});
    return keys;
}
std::vector<DoubleKey> k(DoubleKey key, int times = 1) {
    return std::vector<DoubleKey>(static_cast<std::size_t>(times), key);
}

// Each case is run twice with the same keys: once stopped at the next key wait, for the screen and
// cursor, and once ended by Enter, for the returned text.
struct EditCase {
    const char* name;
    const char* start;
    int width;
    std::vector<DoubleKey> keys; // before Enter
    const char* shown;           // the field's text after the keys (then spaces to the width)
    int cursor;                  // P after the keys: the cursor is in column fx + P
    // Insert mode shows 4 and overwrite mode 6, so this field also tells which mode the keys left
    // on.
    std::uint8_t start_line;     // cursor shape after the keys (end line 7)
    const char* returned;        // what Enter hands back
};

std::string field_text(const std::vector<std::uint8_t>& screen, int width) {
    std::string s;
    for (int i = 0; i < width; ++i) s += static_cast<char>(cell_char(screen, fx + i, fy));
    return s;
}

// The result has exactly width characters; a longer text would be cut.
std::string padded(const char* text, int width) {
    std::string s = text;
    s.resize(static_cast<std::size_t>(width), ' ');
    return s;
}

// The editor counts at most width - 1 characters, and the last cell can take one more beyond that
// count. With "ABCDE" in a width of 6, typing "fgh" puts F in the last cell, then G and H replace
// it while the cursor stays at 5, giving "ABCDEH". That extra character is returned by Enter, but
// End and Del work by the counted length, which is why several cases look uneven.
const std::vector<EditCase>& edit_cases() {
    static const std::vector<EditCase> cases = {
        {"starts after the text in insert mode", "C:\\SFX", 10, {}, "C:\\SFX", 6, 4, "C:\\SFX"},
        {"typing into an empty field turns letters into capitals", "", 10, typed("c:\\tools"),
         "C:\\TOOLS", 8, 4, "C:\\TOOLS"},
        {"refused characters change nothing", "AB", 10, typed(" \"*+,/;<=>?[]^|"), "AB", 2, 4,
         "AB"},
        {"high characters are stored", "", 10, typed("\xE4\x80"), "\xE4\x80", 2, 4, "\xE4\x80"},
        {"control keys without a meaning store no glyph", "AB", 10, typed("\x02\x09\x1F\x7F"), "AB",
         2, 4, "AB"},
        {"Ctrl-A goes to the start", "ABCD", 10, typed("\x01x"), "XABCD", 1, 4, "XABCD"},
        {"Ctrl-E goes to the end", "ABCD", 10, keys_of({k(home), typed("\x05x")}), "ABCDX", 5, 4,
         "ABCDX"},
        {"Ctrl-U clears the text", "ABCD", 10, keys_of({k(left), typed("\x15x")}), "X", 1, 4, "X"},
        {"Ctrl-K cuts from the cursor on", "ABCD", 10, keys_of({k(left, 2), typed("\x0B")}), "AB",
         2, 4, "AB"},
        {"Ctrl-K after the last-cell case cuts the last cell too", "ABCDE", 6,
         keys_of({typed("f"), k(left), typed("\x0B")}), "ABCD", 4, 4, "ABCD"},
        {"insert in the middle moves the rest right", "ABCD", 10, keys_of({k(left, 2), typed("x")}),
         "ABXCD", 3, 4, "ABXCD"},
        {"a full field overwrites in insert mode", "ABCDE", 6, keys_of({k(home), typed("xy")}),
         "XYCDE", 2, 4, "XYCDE"},
        {"typing fills the field up to its last cell", "ABC", 6, typed("de"), "ABCDE", 5, 4,
         "ABCDE"},
        {"the last cell takes a character beyond the counted length", "ABCDE", 6, typed("f"),
         "ABCDEF", 5, 4, "ABCDEF"},
        {"the last cell is overwritten again and the cursor stays", "ABCDE", 6, typed("fgh"),
         "ABCDEH", 5, 4, "ABCDEH"},
        {"Del on the last cell past the counted length does nothing", "ABCDE", 6,
         keys_of({typed("f"), k(del)}), "ABCDEF", 5, 4, "ABCDEF"},
        {"End after the last-cell case goes to the counted length", "ABCDE", 6,
         keys_of({typed("f"), k(home), k(end)}), "ABCDEF", 5, 4, "ABCDEF"},
        {"Ins switches to overwrite", "ABCD", 10, keys_of({k(ins), k(home), typed("xy")}), "XYCD",
         2, 6, "XYCD"},
        {"overwrite at the end appends", "ABCD", 10, keys_of({k(ins), typed("e")}), "ABCDE", 5, 6,
         "ABCDE"},
        {"Ins twice is insert again", "ABCD", 10, keys_of({k(ins, 2), k(home), typed("x")}),
         "XABCD", 1, 4, "XABCD"},
        {"Backspace at the start does nothing", "ABCD", 10, keys_of({k(home), k(bs)}), "ABCD", 0, 4,
         "ABCD"},
        {"Backspace removes the character left of the cursor", "ABCD", 10,
         keys_of({k(left), k(bs)}), "ABD", 2, 4, "ABD"},
        {"Backspace at the end shortens the text", "ABCD", 10, k(bs, 2), "AB", 2, 4, "AB"},
        {"Del at the end does nothing", "ABCD", 10, k(del), "ABCD", 4, 4, "ABCD"},
        {"Del removes the character under the cursor", "ABCD", 10, keys_of({k(home), k(del)}),
         "BCD", 0, 4, "BCD"},
        {"Del empties the field from the start", "AB", 10, keys_of({k(home), k(del, 3)}), "", 0, 4,
         ""},
        {"Left stops at the first cell", "AB", 10, k(left, 5), "AB", 0, 4, "AB"},
        {"Right stops at the end of the text", "AB", 10, keys_of({k(home), k(right, 5)}), "AB", 2,
         4, "AB"},
        {"Right stops at the last cell of a full field", "ABCDE", 6,
         keys_of({k(home), k(right, 9)}), "ABCDE", 5, 4, "ABCDE"},
        {"Home and End", "ABCD", 10, keys_of({k(home), k(right), k(end)}), "ABCD", 4, 4, "ABCD"},
        {"other extended keys are ignored", "AB", 10,
         keys_of({k(up), k({0, 0x50}), k({0, 0x3B}), k({0, 0x49})}), "AB", 2, 4, "AB"},
        {"a width of one holds one character", "", 1, typed("ab"), "B", 0, 4, "B"},
    };
    return cases;
}

TEST_F(FieldTest, KeySequencesGiveTheirTextCursorShapeAndResult) {
    for (const EditCase& c : edit_cases()) {
        // First run: the state while waiting for the key after the sequence.
        platform_reset();
        // Without this, a scan code left pending by an earlier case would arrive as this one's
        // first key.
        reset_key_reader();
        char text[300];
        std::strcpy(text, c.start);
        // No Enter is scripted, so the editor uses up the keys and then waits, and the screen is
        // captured at that moment.
        double_set_keys(c.keys.data(), c.keys.size());
        int result = 0;
        KeyWait wait =
            run_until_key_wait([&] { result = edit_field(text, fx, fy, c.width, fattr); });
        ASSERT_TRUE(wait.reached) << c.name;
        EXPECT_EQ(field_text(wait.screen, c.width), padded(c.shown, c.width)) << c.name;
        for (int i = 0; i < c.width; ++i)
            EXPECT_EQ(cell_attr(wait.screen, fx + i, fy), fattr) << c.name;
        // The first cell after the field is still blank from the reset, so drawing one cell too
        // many shows here.
        EXPECT_EQ(cell_char(wait.screen, fx + c.width, fy), ' ') << c.name << ": past the field";
        // fx counts from 1 and the double's column from 0: with fx 10 and P 6 the cursor is in
        // column 16, read back as 15.
        EXPECT_EQ(wait.cursor.column, fx + c.cursor - 1) << c.name;
        EXPECT_EQ(wait.cursor.row, fy - 1) << c.name;
        EXPECT_EQ(wait.cursor.start_line, c.start_line) << c.name;
        EXPECT_EQ(wait.cursor.end_line, 7) << c.name;
        EXPECT_EQ(result, -1) << c.name << ": the wait was answered with Esc";
        EXPECT_STREQ(text, c.start) << c.name << ": Esc leaves the caller's text";

        // Second run: the same keys and Enter.
        platform_reset();
        reset_key_reader();
        // The text is set again so that this run does not depend on the first having left it
        // unchanged.
        std::strcpy(text, c.start);
        double_set_keys(c.keys.data(), c.keys.size());
        double_push_key(double_key_enter);
        EXPECT_EQ(edit_field(text, fx, fy, c.width, fattr), 1) << c.name;
        EXPECT_STREQ(text, c.returned) << c.name;
        // A key left over would mean that the editor returned before reaching the Enter.
        EXPECT_EQ(double_keys_left(), 0u) << c.name;
    }
}

// A key the field refuses sounds the bell once; keys it takes are silent.
TEST_F(FieldTest, EveryRefusedKeyRingsTheBell) {
    const struct {
        const char* name;
        std::vector<DoubleKey> keys;
        const char* returned;
        // The bell is counted per refused key: "/opt frob" has one slash and one space, so it
        // rings twice while its seven letters are stored. The editing keys stay silent even when
        // they have nothing to do, as with Left and Del on the empty field.
        std::size_t beeps;
    } cases[] = {
        {"a host path's slash and space", typed("/opt frob"), "OPTFROB", 2},
        {"every refused character", typed(" \"*+,/;<=>?[]^|"), "", 15},
        {"a control key without a meaning", typed("a\x02"), "A", 1},
        {"the editing keys", keys_of({typed("ab\x01\x05\x0B\x15"), k(home), k(left), k(del)}), "",
         0},
    };
    for (const auto& c : cases) {
        platform_reset();
        reset_key_reader();
        char text[64] = "";
        double_set_keys(c.keys.data(), c.keys.size());
        double_push_key(double_key_enter);
        EXPECT_EQ(edit_field(text, fx, fy, 62, fattr), 1) << c.name;
        EXPECT_STREQ(text, c.returned) << c.name;
        EXPECT_EQ(double_beeps(), c.beeps) << c.name;
    }
}

// Four Backspaces leave "C:\SFX" and the typed letters make it "C:\SFXGAME". That edit lives in
// the work buffer and on the screen, and only Enter would copy it to the caller.
TEST_F(FieldTest, EscAfterChangesKeepsTheCallersTextButTheScreenShowsTheEdit) {
    char text[64] = "C:\\SFXDEMO";
    double_set_keys(keys_of({k(bs, 4), typed("GAME"), {double_key_esc}}).data(), 10);
    EXPECT_EQ(edit_field(text, fx, fy, 62, fattr), -1);
    EXPECT_STREQ(text, "C:\\SFXDEMO");
    std::string shown;
    // The new text has ten characters, so the eleventh column is the blank that follows it inside
    // the field.
    for (int i = 0; i < 11; ++i) shown += static_cast<char>(char_at(fx + i, fy));
    EXPECT_EQ(shown, "C:\\SFXGAME ") << "the field as drawn before Esc";
}

TEST_F(FieldTest, CursorPositionAndShapeArePutBack) {
    set_cursor(3, 4);
    // Neither editing mode uses this shape, so finding it afterwards proves that it was put back.
    set_cursor_shape(0x20, 0x00);
    // Ins changes the shape and the letter moves the cursor, so both have something to be restored
    // from.
    const DoubleKey keys[] = {ins, {'a', 0}, double_key_enter};
    double_set_keys(keys, 3);
    char text[64] = "";
    edit_field(text, fx, fy, 62, fattr);
    // set_cursor(3, 4) counts from 1, so the values read back are 2 and 3.
    PcCursor after = pc_get_cursor();
    EXPECT_EQ(after.column, 2);
    EXPECT_EQ(after.row, 3);
    EXPECT_EQ(after.start_line, 0x20);
    EXPECT_EQ(after.end_line, 0x00);
}

TEST_F(FieldTest, PendingScanCodeArrivesAsTheFirstKey) {
    // Down at the title screen: its scan code 0x50 is the letter P for the field.
    const DoubleKey keys[] = {double_key_down, double_key_enter};
    double_set_keys(keys, 2);
    // The first read of an extended key returns 0 and keeps the scan code pending. The reader is
    // not reset here, so edit_field receives that code as an ordinary character.
    EXPECT_EQ(read_key(), 0);
    char text[64] = "C:\\";
    EXPECT_EQ(edit_field(text, fx, fy, 62, fattr), 1);
    EXPECT_STREQ(text, "C:\\P");
}

// The settings allow a 64-character destination in a 62-cell field.
TEST_F(FieldTest, TextAsWideAsTheFieldOrWiderIsCutToOneLessThanTheWidth) {
    struct Case {
        int length;
    } cases[] = {{61}, {62}, {63}, {64}};
    for (const Case& c : cases) {
        std::string start(static_cast<std::size_t>(c.length), 'D');
        // Cycling letters show which end was cut, which the same letter repeated would not.
        for (int i = 0; i < c.length; ++i) start[i] = static_cast<char>('A' + i % 26);
        // A width of 62 leaves 61 counted characters. The 61-character text fits whole, while 62,
        // 63 and 64 lose one, two and three from the end.
        int kept = c.length < 61 ? c.length : 61;

        // Esc: the caller's text stays whole; the field shows 61 characters, cursor on the last
        // cell (column 71).
        platform_reset();
        reset_key_reader();
        fill_grid('.', 0x07);
        char text[80];
        std::strcpy(text, start.c_str());
        KeyWait wait = run_until_key_wait([&] { edit_field(text, fx, fy, 62, fattr); });
        // Cutting happens in the work buffer only, so the caller keeps every character until
        // Enter.
        EXPECT_EQ(text, start);
        EXPECT_EQ(field_text(wait.screen, 62), padded(start.substr(0, kept).c_str(), 62));
        // The field covers columns 10-71, and 10 + 61 = 71 is its last cell.
        EXPECT_EQ(wait.cursor.column + 1, fx + kept);
        EXPECT_EQ(cell_char(wait.screen, 72, fy), '.') << "nothing past column 71";

        // Typing on: one more character lands in the last cell, then the cursor stays there.
        platform_reset();
        reset_key_reader();
        fill_grid('.', 0x07);
        std::strcpy(text, start.c_str());
        // X fills the last cell, Y and Z replace it in turn, and the three Right keys cannot move
        // past it. The result is the 61 kept characters and "Z".
        double_set_keys(keys_of({typed("xyz"), k(right, 3), {double_key_enter}}).data(), 7);
        EXPECT_EQ(edit_field(text, fx, fy, 62, fattr), 1);
        EXPECT_EQ(std::string(text), start.substr(0, kept) + "Z");
        EXPECT_EQ(char_at(71, fy), 'Z');
        EXPECT_EQ(char_at(72, fy), '.');
        EXPECT_EQ(pc_get_cursor().column, 0) << "cursor put back";
    }
}

// A later edit in a narrower field must not see what an earlier, wider one left behind.
TEST_F(FieldTest, EarlierWiderEditLeavesNothingBehindTheField) {
    char wide[120];
    std::memset(wide, 'W', 100);
    wide[100] = 0;
    // Enter alone ends the edit, so the wide text passes through the editor unchanged and only its
    // traces matter for the second edit.
    double_set_keys(&double_key_enter, 1);
    EXPECT_EQ(edit_field(wide, 1, 1, 120, fattr), 1);

    platform_reset();
    reset_key_reader();
    // E fills the counted length of 5, F takes the last cell, and G and H replace it. The text now
    // runs to the end of the field, so a W left behind it would show up after the H.
    char text[16] = "ABCD";
    double_set_keys(keys_of({typed("EFGH"), {double_key_enter}}).data(), 5);
    EXPECT_EQ(edit_field(text, fx, fy, 6, fattr), 1);
    EXPECT_STREQ(text, "ABCDEH");
}

// Widths of 0 and 256 are refused before any key is read: the script is empty, so a read would
// fail the test. The result is the same -1 as for Esc, and the caller's text is not touched.
TEST_F(FieldTest, WidthOutsideTheBufferEditsNothing) {
    char text[8] = "AB";
    EXPECT_EQ(edit_field(text, fx, fy, 0, fattr), -1);
    EXPECT_EQ(edit_field(text, fx, fy, 256, fattr), -1);
    EXPECT_STREQ(text, "AB");
    EXPECT_EQ(double_keys_left(), 0u);
}

TEST(FieldBuffer, AcceptPathCharRefusesExactlyFifteenCharacters) {
    const std::string refused = " \"*+,/;<=>?[]^|";
    int count = 0;
    for (int c = 0; c < 256; ++c) {
        bool want = refused.find(static_cast<char>(c)) == std::string::npos || c == 0;
        if (c == 0) want = true; // 0 is not among them (and never reaches it as a character)
        EXPECT_EQ(accept_path_char(static_cast<std::uint8_t>(c)), want) << "code " << c;
        if (!accept_path_char(static_cast<std::uint8_t>(c))) ++count;
    }
    // The count is checked apart from the list, so the test's own string cannot lose a character
    // unnoticed.
    EXPECT_EQ(count, 15);
    // Control codes and bytes from 0x80 up pass this filter. The editor deals with control keys
    // itself, so acceptance here does not mean that a glyph is stored.
    for (char c : std::string(":\\.AZ09-_~\x01\x09\x80\xFF"))
        EXPECT_TRUE(accept_path_char(static_cast<std::uint8_t>(c))) << int(c);
}

// Clearing starts at the first zero and stops at the width. For "AB", 0, "CD", 0, "EF" with width
// 5, bytes 2 to 4 become zero and "EF" stays, as it lies beyond the width. Without a zero inside
// the width nothing changes.
TEST(FieldBuffer, ClearTailZeroesFromTheFirstZeroToTheWidth) {
    struct Case {
        // The strings hold zeros, so they are built with an explicit length of 8; otherwise they
        // would end at the first one.
        std::string before;
        int width;
        std::string after;
    } cases[] = {
        {std::string("AB\0CD\0EF", 8), 8, std::string("AB\0\0\0\0\0\0", 8)},
        {std::string("AB\0CD\0EF", 8), 5, std::string("AB\0\0\0\0EF", 8)},
        {std::string("ABCDEFGH", 8), 5, std::string("ABCDEFGH", 8)}, // no zero: unchanged
        {std::string("\0BCDEFGH", 8), 3, std::string("\0\0\0DEFGH", 8)},
    };
    for (const Case& c : cases) {
        std::string buffer = c.before;
        clear_tail(buffer.data(), c.width);
        // All 8 bytes are compared, so a write past the width fails as well.
        EXPECT_EQ(buffer, c.after);
    }
}

TEST(FieldBuffer, InsertAndDeleteMoveTheRestOfTheText) {
    struct Case {
        const char* before;
        char op; // 'i' insert, 'd' delete
        int pos;
        const char* after;
    } cases[] = {
        {"ABC", 'i', 0, "xABC"}, {"ABC", 'i', 1, "AxBC"}, {"ABC", 'i', 3, "ABCx"},
        {"", 'i', 0, "x"},       {"ABC", 'd', 0, "BC"},   {"ABC", 'd', 2, "AB"},
        {"A", 'd', 0, ""},       {"ABC", 'd', 3, "ABC"}, // nothing under the position
        {"", 'd', 0, ""},
    };
    for (const Case& c : cases) {
        // The buffer starts out all zero, which lets the check below tell bytes the operation left
        // behind.
        char buffer[16] = {};
        std::strcpy(buffer, c.before);
        if (c.op == 'i')
            insert_char(buffer, 'x', c.pos);
        else
            delete_char(buffer, c.pos);
        EXPECT_STREQ(buffer, c.after) << c.before << " " << c.op << c.pos;
        // A string comparison stops at the first zero. This loop also catches a deletion that
        // shortens "ABC" to "BC" but leaves the old C after the terminator.
        for (std::size_t i = std::strlen(buffer); i < sizeof buffer; ++i)
            EXPECT_EQ(buffer[i], 0) << "byte " << i;
    }
}

TEST_F(FieldTest, DrawFieldShowsAtMostTheWidthThenSpaces) {
    fill_grid('.', 0x07);
    // Eight characters in a width of 4 are cut to columns 5-8; the two in the next row are filled
    // up with spaces to the same width.
    draw_field(5, 2, 0x17, "ABCDEFGH", 4);
    draw_field(5, 3, 0x17, "AB", 4);
    std::string row2, row3;
    // One column on each side of the field is read too, so its dots show that nothing was drawn
    // outside.
    for (int x = 4; x <= 9; ++x) {
        row2 += static_cast<char>(char_at(x, 2));
        row3 += static_cast<char>(char_at(x, 3));
    }
    EXPECT_EQ(row2, ".ABCD.");
    EXPECT_EQ(row3, ".AB  .");
    // The padding takes the field's attribute, and the first column after it keeps the
    // background's.
    EXPECT_EQ(attr_at(8, 3), 0x17);
    EXPECT_EQ(attr_at(9, 3), 0x07);
}

} // namespace
