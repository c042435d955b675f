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
constexpr std::uint8_t alert_text_attribute = 0x47;
constexpr std::uint8_t completion_box_attribute = 0x3F;
constexpr std::uint8_t completion_text_attribute = 0x38;
constexpr int alert_left = 2, alert_right = 75, alert_bottom = 13, alert_text_column = 5;

const char overwrite_question[] = "Warning!  This file exists already.  Overwrite [Y/N]? ";

// Each modal screen owns its snapshot for as long as it is up; static storage means a dialog can
// never be shown without one.
ScreenSnapshot message_snapshot;
ScreenSnapshot overwrite_snapshot;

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

// The alert box both modal screens show, from top down to the alert bottom: the upper text in
// its own attribute two rows below the top, the lower one (if any) under it.
void draw_alert(int top, const char* upper, std::uint8_t upper_attribute, const char* lower) {
    draw_box(alert_left, top, alert_right, alert_bottom, alert_box_attribute);
    put_text(alert_text_column, top + 2, upper, upper_attribute);
    if (lower != nullptr) put_text(alert_text_column, top + 3, lower, alert_text_attribute);
}

// draw_alert over a saved screen, a key read and the screen put back as it was; returns the key.
std::uint16_t alert(ScreenSnapshot* snapshot, int top, const char* upper,
                    std::uint8_t upper_attribute, const char* lower) {
    save_screen(snapshot);
    draw_alert(top, upper, upper_attribute, lower);
    std::uint16_t key = read_key();
    restore_screen(snapshot);
    return key;
}

} // namespace

void draw_message_box(const char* first, const char* second) {
    draw_alert(second != nullptr ? 8 : 9, first, alert_text_attribute, second);
}

void message_box(const char* first, const char* second) {
    alert(&message_snapshot, second != nullptr ? 8 : 9, first, alert_text_attribute, second);
}

// The path above the question, in the box's own attribute.
void draw_overwrite_question(const char* path) {
    draw_alert(8, path, alert_box_attribute, overwrite_question);
}

bool ask_overwrite(const char* path) {
    std::uint16_t key =
        alert(&overwrite_snapshot, 8, path, alert_box_attribute, overwrite_question);
    return static_cast<std::uint8_t>(upcase_char(key) & 0xFF) == 'N';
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
