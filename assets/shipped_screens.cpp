// Both shipped screens, cell by cell.
#include "assets/shipped_screens.h"

#include <cstring>
#include <initializer_list>

namespace {

// Draws each 80 by 25 text screen into a ShippedScreen returned by value. All drawing goes through
// one cell writer that takes columns and rows counted from 1 and checks no bounds, so the
// coordinates and text lengths chosen by the callers are what keep it inside the 4000 bytes. A
// screen starts uninitialised, so each builder first fills every cell and then paints over that,
// and where two drawings overlap the later one wins. The main screen is laid out by fixed
// coordinates, while the title pages compute theirs from glyph widths and string lengths.
constexpr int columns = 80, rows = 25;

using Screen = ShippedScreen;

// Needs x in 1 to 80 and y in 1 to 25. Cell (80, 25) gives (24 * 80 + 79) * 2 = 3998, so its
// attribute lands in the last byte, 3999. An x of 81 would land in column 1 of the next row.
void put(Screen* s, int x, int y, std::uint8_t character, std::uint8_t attribute) {
    int at = ((y - 1) * columns + (x - 1)) * 2;
    s->bytes[at] = character;
    s->bytes[at + 1] = attribute;
}

// Both ends are included; nothing is drawn when x1 is greater than x2.
void span(Screen* s, int x1, int x2, int y, std::uint8_t character, std::uint8_t attribute) {
    for (int x = x1; x <= x2; ++x) put(s, x, y, character, attribute);
}

// Does not clip: a string that passes column 80 continues on the next row, so callers limit the
// length. The cast keeps character codes above 127 intact where char is signed.
void text(Screen* s, int x, int y, const char* t, std::uint8_t attribute) {
    for (; *t != 0; ++t, ++x) put(s, x, y, static_cast<std::uint8_t>(*t), attribute);
}

void fill(Screen* s, std::uint8_t character, std::uint8_t attribute) {
    for (int y = 1; y <= rows; ++y) span(s, 1, columns, y, character, attribute);
}

// ---- main screen ----

constexpr std::uint8_t shade = 0xB1, bar_empty = 0xB0;
// The first three share the high digit 1, the background half of a PC text attribute, so labels
// and frame sit on one background colour.
constexpr std::uint8_t back = 0x17, caption = 0x1E, frame = 0x1F, shadow = 0x08;

const char main_banner[] = "sfxkit 0.1 - self-extracting installers - by the sfxkit team";

// Leaves columns 12 to 69 untouched. The caller must cover all of them with labels and blanks, or
// the shaded backdrop shows through the panel.
void panel_side_rows(Screen* s, int y) {
    put(s, 9, y, 0xB3, frame);
    span(s, 10, 11, y, ' ', frame);
    put(s, 70, y, 0xB3, frame);
    put(s, 71, y, ' ', frame);
}

} // namespace

ShippedScreen shipped_main_screen() {
    return main_screen_with_banner(main_banner);
}

ShippedScreen main_screen_with_banner(const char* banner) {
    Screen s;
    fill(&s, shade, back);
    put(&s, 29, 2, ' ', back);
    text(&s, 30, 2, "Installation Program", caption);
    put(&s, 50, 2, ' ', caption);

    for (int y = 7; y <= 15; ++y) put(&s, 8, y, ' ', back);
    put(&s, 9, 7, 0xDA, frame);
    put(&s, 10, 7, 0xC4, frame);
    put(&s, 11, 7, ' ', frame);
    text(&s, 12, 7, "Please wait - extracting files!", caption);
    put(&s, 43, 7, ' ', caption);
    span(&s, 44, 69, 7, 0xC4, frame);
    put(&s, 70, 7, 0xBF, frame);
    put(&s, 71, 7, ' ', frame);

    for (int y : {8, 11, 14}) {
        put(&s, 9, y, 0xB3, frame);
        span(&s, 10, 69, y, ' ', frame);
        put(&s, 70, y, 0xB3, frame);
        put(&s, 71, y, ' ', frame);
    }
    for (int y : {9, 10, 12, 13}) panel_side_rows(&s, y);

    text(&s, 12, 9, "Current file    :", back);
    span(&s, 29, 69, 9, ' ', back);
    text(&s, 12, 10, "Percent complete:", back);
    span(&s, 29, 33, 10, ' ', back);
    put(&s, 34, 10, '[', frame);
    put(&s, 35, 10, ' ', frame);
    // The empty bar is 30 cells wide, columns 36 to 65, between the brackets at 34 and 67.
    span(&s, 36, 65, 10, bar_empty, back);
    put(&s, 66, 10, ' ', back);
    put(&s, 67, 10, ']', frame);
    span(&s, 68, 69, 10, ' ', frame);
    text(&s, 12, 12, "Number          :", back);
    span(&s, 29, 35, 12, ' ', back);
    text(&s, 36, 12, "Current:", back);
    span(&s, 44, 69, 12, ' ', back);
    text(&s, 12, 13, "Of (total files):", back);
    span(&s, 29, 69, 13, ' ', back);

    put(&s, 9, 15, 0xC0, frame);
    span(&s, 10, 69, 15, 0xC4, frame);
    put(&s, 70, 15, 0xD9, frame);
    put(&s, 71, 15, ' ', frame);

    // The panel covers columns 8 to 71 of rows 7 to 15; its shadow is the same shape moved two
    // columns right and one row down. It keeps the backdrop's character and changes only the
    // attribute.
    for (int y = 8; y <= 15; ++y) span(&s, 72, 73, y, shade, shadow);
    span(&s, 10, 73, 16, shade, shadow);

    span(&s, 1, columns, 25, ' ', back);
    // Writes columns 2 to 79, so at most 78 characters of the banner appear and both edge cells
    // stay blank.
    for (int x = 2; *banner != 0 && x < columns; ++x, ++banner)
        put(&s, x, 25, static_cast<std::uint8_t>(*banner), back);
    return s;
}

namespace {

// ---- title page ----

// The logo on a grid of half cells: each text row shows two pixel rows, drawn as a full block
// (both), an upper half (top only) or a lower half (bottom only). Rows 2 to 11 of the screen.
constexpr int logo_top_row = 2, logo_pixel_rows = 20, logo_left = 3, logo_gap = 2;

// Every glyph must supply all 20 strings, since a missing one would be a null pointer that pixel()
// passes to strlen. A string may be shorter than width.
struct Glyph {
    int width;
    const char* pixels[logo_pixel_rows];
};

// clang-format off
const Glyph glyph_s = {8, {
    "........", "........", "........", "........", "........", "........", "........", "........",
    "..######", ".#######", "###.....", "##......", "###.....", ".######.", "..######", "......##",
    "......##", ".....###", "#######.", "######.."}};
const Glyph glyph_f = {7, {
    "...####", "..#####", ".###...", ".##....", ".##....", ".##....", ".##....", ".##....",
    "######.", "######.", ".##....", ".##....", ".##....", ".##....", ".##....", ".##....",
    ".##....", ".##....", ".##....", ".##...."}};
const Glyph glyph_x = {8, {
    "........", "........", "........", "........", "........", "........", "........", "........",
    "##....##", "##....##", ".##..##.", ".##..##.", "..####..", "...##...", "...##...", "..####..",
    ".##..##.", ".##..##.", "##....##", "##....##"}};
const Glyph glyph_k = {8, {
    "##......", "##......", "##......", "##......", "##......", "##......", "##......", "##......",
    "##....##", "##...##.", "##..##..", "##.##...", "####....", "###.....", "####....", "##.##...",
    "##..##..", "##...##.", "##....##", "##....##"}};
const Glyph glyph_i = {2, {
    "..", "..", "..", "..", "##", "##", "..", "..",
    "##", "##", "##", "##", "##", "##", "##", "##",
    "##", "##", "##", "##"}};
// The first two rows are shorter than the width of 7; pixel() reads the absent columns as blank.
const Glyph glyph_t = {7, {
    "..", "..", ".##....", ".##....", ".##....", ".##....", ".##....", ".##....",
    "######.", "######.", ".##....", ".##....", ".##....", ".##....", ".##....", ".##....",
    ".##....", ".###...", "..#####", "...####"}};
// clang-format on

const Glyph* const logo[] = {&glyph_s, &glyph_f, &glyph_x, &glyph_k, &glyph_i, &glyph_t};

bool pixel(const Glyph* g, int row, int column) {
    const char* line = g->pixels[row];
    return column < static_cast<int>(std::strlen(line)) && line[column] == '#';
}

// Light cyan above, light blue below: the letters darken towards their feet.
std::uint8_t logo_attribute(int y) {
    return y <= 6 ? 0x0B : 0x09;
}

int draw_logo(Screen* s) {
    int x = logo_left;
    for (const Glyph* g : logo) {
        for (int column = 0; column < g->width; ++column) {
            for (int r = 0; r < logo_pixel_rows / 2; ++r) {
                bool top = pixel(g, 2 * r, column), bottom = pixel(g, 2 * r + 1, column);
                // For the glyph with the dot, pixel rows 4 and 5 are both set, so r = 2 gives a
                // full block on screen row 4.
                std::uint8_t c = top && bottom ? 0xDB : top ? 0xDF : bottom ? 0xDC : ' ';
                int y = logo_top_row + r;
                put(s, x + column, y, c, logo_attribute(y));
            }
        }
        x += g->width + logo_gap;
    }
    // The loop also adds a gap after the last glyph, which is taken off here: 3 + 40 columns of
    // glyphs + 6 gaps of 2 = 55, less 2 is 53.
    return x - logo_gap; // first column after the logo
}

// With an odd remainder the spare column falls on the right: 19 characters start at (80 - 19) / 2
// + 1 = 31 and end at 49. The text must not exceed 80 characters.
void centred(Screen* s, int y, const char* t, std::uint8_t attribute) {
    text(s, (columns - static_cast<int>(std::strlen(t))) / 2 + 1, y, t, attribute);
}

// Takes rows y - 1 to y + 1 and length + 4 columns, so the text may have at most 76 characters.
// Five characters give x1 = 36 and x2 = 44, with the text in 38 to 42. The blank cell on either
// side of the text is not written and keeps the earlier fill.
void framed_line(Screen* s, int y, const char* t, std::uint8_t frame_attribute,
                 std::uint8_t text_attribute) {
    int length = static_cast<int>(std::strlen(t));
    int x1 = (columns - (length + 4)) / 2 + 1, x2 = x1 + length + 3;
    put(s, x1, y - 1, 0xDA, frame_attribute);
    span(s, x1 + 1, x2 - 1, y - 1, 0xC4, frame_attribute);
    put(s, x2, y - 1, 0xBF, frame_attribute);
    put(s, x1, y, 0xB3, frame_attribute);
    text(s, x1 + 2, y, t, text_attribute);
    put(s, x2, y, 0xB3, frame_attribute);
    put(s, x1, y + 1, 0xC0, frame_attribute);
    span(s, x1 + 1, x2 - 1, y + 1, 0xC4, frame_attribute);
    put(s, x2, y + 1, 0xD9, frame_attribute);
}

} // namespace

namespace {

const char title_hint[] = "Press any key to begin the installation, or Esc to leave.";

void hint_bar(Screen* s) {
    span(s, 1, columns, 25, ' ', 0x1F);
    text(s, 2, 25, title_hint, 0x1F);
}

} // namespace

ShippedScreen plain_title_screen(const char* title) {
    Screen s;
    fill(&s, ' ', 0x07);
    // Holds 76 characters and the terminator, the longest text whose frame still fits: x1 = 1 and
    // x2 = 80.
    char line[columns - 3];
    std::size_t length = std::strlen(title);
    if (length > sizeof line - 1) length = sizeof line - 1;
    std::memcpy(line, title, length);
    line[length] = 0;
    span(&s, 3, 78, 8, 0xC4, 0x01);
    // An empty title gets no frame, rather than an empty box.
    if (length > 0) framed_line(&s, 12, line, 0x09, 0x0F);
    centred(&s, 15, "Installation Program", 0x07);
    span(&s, 3, 78, 18, 0xC4, 0x01);
    hint_bar(&s);
    return s;
}

ShippedScreen shipped_title_screen() {
    Screen s;
    fill(&s, ' ', 0x07);
    int after_logo = draw_logo(&s);
    // The logo ends at column 52, so the credits start at 55, beside its two lowest rows. That
    // leaves 26 columns, and the longer credit takes 25; a wider logo or longer credit would wrap
    // onto the next row.
    text(&s, after_logo + 2, 10, "code: the sfxkit team", 0x07);
    text(&s, after_logo + 2, 11, "art:  sfxkit contributors", 0x07);
    span(&s, 3, 78, 13, 0xC4, 0x01);
    framed_line(&s, 16, "sfxkit demo 0.1  -  a self-extracting installer for DOS", 0x09, 0x0F);
    centred(&s, 19, "Released 2026-12-22", 0x07);
    hint_bar(&s);
    return s;
}
