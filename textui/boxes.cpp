// draw_box and the three modal screens.
//
// Box coordinates are 8-bit numbers, as the completion box's centring computes them; all cells
// go through cell_address, so a box that reaches off the screen loses those cells and nothing
// else.
#include "textui/boxes.h"

#include <cstring>

#include "textui/screen.h"

namespace {

constexpr std::uint8_t shadow_attribute = 0x08;
constexpr std::uint8_t alert_box_attribute = 0x4F;
// Texts in white or yellow on red and black on cyan: each at least 4.5 times as bright as its
// ground, so they read on a terminal's palette as on the PC's.
constexpr std::uint8_t alert_text_attribute = 0x4F;
constexpr std::uint8_t alert_path_attribute = 0x4E;
constexpr std::uint8_t completion_box_attribute = 0x3F;
constexpr std::uint8_t completion_text_attribute = 0x30;
constexpr int alert_left = 2, alert_right = 75, alert_bottom = 13, alert_text_column = 5;

const char overwrite_question[] = "Warning!  This file exists already.  Overwrite [Y/N]? ";
const char overwrite_keys[] = "Y, Enter: overwrite   N, Esc: keep   A: overwrite all   K: keep all";

// The modal screens' snapshot, in static storage so that a dialog can never be shown without
// one. One serves both: neither dialog opens the other, and each puts the screen back before it
// returns (4000 bytes of the DOS stub's one data segment).
ScreenSnapshot modal_snapshot;

void put_cell(int x, int y, std::uint8_t character, std::uint8_t attribute) {
    std::uint8_t* cell = cell_address(x, y);
    if (cell == nullptr) return;
    cell[0] = character;
    cell[1] = attribute;
}

void dim_cell(int x, int y) {
    std::uint8_t* cell = cell_address(x, y);
    if (cell != nullptr) cell[1] = shadow_attribute;
}

// One row of a box: margin, left piece, inner pieces, right piece, margin.
void box_row(int x1, int x2, int y, std::uint8_t left, std::uint8_t inner, std::uint8_t right,
             std::uint8_t attribute) {
    put_cell(x1, y, ' ', attribute);
    put_cell(x1 + 1, y, left, attribute);
    for (int x = x1 + 2; x < x2; ++x) put_cell(x, y, inner, attribute);
    put_cell(x2, y, right, attribute);
    put_cell(x2 + 1, y, ' ', attribute);
}

} // namespace

void draw_box(int x1, int y1, int x2, int y2, std::uint8_t attribute) {
    box_row(x1, x2, y1, 0xDA, 0xC4, 0xBF, attribute);
    box_row(x1, x2, y2, 0xC0, 0xC4, 0xD9, attribute);
    for (int y = y1 + 1; y < y2; ++y) {
        box_row(x1, x2, y, 0xB3, ' ', 0xB3, attribute);
        dim_cell(x2 + 2, y);
        dim_cell(x2 + 3, y);
    }
    for (int x = x1 + 2; x <= x2 + 3; ++x) dim_cell(x, y2 + 1);
    dim_cell(x2 + 2, y2);
    dim_cell(x2 + 3, y2);
}

namespace {

// The widest a line may be inside the alert box, with a blank cell on either side of it: the
// box grows right to the screen's edge (its shadow in columns 79 and 80) for it.
constexpr int alert_widest_right = pc_columns - 3;
constexpr int alert_line_room = alert_widest_right - alert_text_column - 1;

// A line's length in the alert box, which cuts what it has no room for.
int alert_length(const char* line) {
    int n = 0;
    while (line != nullptr && line[n] != 0 && n < alert_line_room) ++n;
    return n;
}

// Writes at most length characters of text from (x, y).
void put_cut(int x, int y, const char* text, int length, std::uint8_t attribute) {
    for (int i = 0; i < length && text[i] != 0; ++i)
        put_cell(x + i, y, std::uint8_t(text[i]), attribute);
}

// The alert box both modal screens show, from top down to the alert bottom, with up to three
// lines from two rows below the top; the first in its own attribute. Its right frame stands
// one blank cell after the longest line, never left of the usual column 75.
void draw_alert(int top, const char* const lines[3], std::uint8_t first_attribute) {
    int right = alert_right;
    for (int i = 0; i < 3; ++i) {
        int needed = alert_text_column + alert_length(lines[i]) + 1;
        if (needed > right) right = needed;
    }
    draw_box(alert_left, top, right, alert_bottom, alert_box_attribute);
    for (int i = 0; i < 3; ++i) {
        if (lines[i] == nullptr) continue;
        put_cut(alert_text_column, top + 2 + i, lines[i], alert_length(lines[i]),
                i == 0 ? first_attribute : alert_text_attribute);
    }
}

// A path too long for the box keeps its end, the file's own name, behind "...".
const char* path_tail(const char* path, char* out) {
    int length = static_cast<int>(std::strlen(path));
    if (length <= alert_line_room) return path;
    std::memcpy(out, "...", 3);
    std::memcpy(out + 3, path + length - (alert_line_room - 3), alert_line_room - 3 + 1);
    return out;
}

// Any key but these four leaves the question standing, with the bell: the file is the user's,
// and only an answer they meant decides it. A key without a character code brings its scan code
// as the next read; it is taken here, so it cannot answer anything.
OverwriteAnswer read_overwrite_answer() {
    for (;;) {
        std::uint16_t key = read_key();
        std::uint8_t code = static_cast<std::uint8_t>(upcase_char(key) & 0xFF);
        if (code == 0) read_key();
        if (code == 'Y' || code == pc_key::enter) return OverwriteAnswer::overwrite;
        if (code == 'N' || code == pc_key::esc) return OverwriteAnswer::keep;
        if (code == 'A') return OverwriteAnswer::overwrite_all;
        if (code == 'K') return OverwriteAnswer::keep_all;
        pc_beep();
    }
}

} // namespace

void draw_message_box(const char* first, const char* second) {
    const char* lines[3] = {first, second, nullptr};
    draw_alert(second != nullptr ? 8 : 9, lines, alert_text_attribute);
}

void message_box(const char* first, const char* second) {
    save_screen(&modal_snapshot);
    draw_message_box(first, second);
    read_key();
    restore_screen(&modal_snapshot);
}

// The path above the question, in its own colour, and the keys below it.
void draw_overwrite_question(const char* path) {
    char cut[alert_line_room + 1];
    const char* lines[3] = {path_tail(path, cut), overwrite_question, overwrite_keys};
    draw_alert(8, lines, alert_path_attribute);
}

OverwriteAnswer ask_overwrite(const char* path) {
    save_screen(&modal_snapshot);
    draw_overwrite_question(path);
    OverwriteAnswer answer = read_overwrite_answer();
    restore_screen(&modal_snapshot);
    return answer;
}

// The box is centred on half the text's length; the text starts one blank cell inside the
// left frame.
void draw_completion(const char* text) {
    int half = static_cast<int>(std::strlen(text)) / 2;
    int x1 = static_cast<std::uint8_t>(35 - half);
    int x2 = static_cast<std::uint8_t>(41 + half);
    draw_box(x1, 9, x2, 13, completion_box_attribute);
    put_text(static_cast<std::uint8_t>(38 - half), 11, text, completion_text_attribute);
}

void show_completion(const char* text) {
    draw_completion(text);
    read_key();
}
