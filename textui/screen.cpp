// Screen cells, the cursor and the key reader, straight over the platform's grid.
//
// Every operation asks pc_text_memory() for the grid when it starts, so a change of display
// (the video-mode byte) is followed from the next write on. Writes go to cell numbers rather
// than (x, y) pairs so that a text running past column 80 goes on in the next row, as the grid
// itself runs; a cell number outside 0-1999 is dropped instead of written.
#include "textui/screen.h"

#include <cstring>

namespace {

constexpr int cell_count = pc_columns * pc_rows;

// The key reader's state for the whole run: plain bytes, so nothing runs before main.
std::uint8_t key_pending = 0;
std::uint8_t key_pending_scan = 0;

int cell_number(int x, int y) {
    return (y - 1) * pc_columns + (x - 1);
}

void write_cell(std::uint8_t* grid, int cell, std::uint8_t character, std::uint8_t attribute) {
    if (cell < 0 || cell >= cell_count) return;
    grid[cell * 2] = character;
    grid[cell * 2 + 1] = attribute;
}

} // namespace

std::uint8_t* cell_address(int x, int y) {
    if (x < 1 || x > pc_columns || y < 1 || y > pc_rows) return nullptr;
    return pc_text_memory() + cell_number(x, y) * 2;
}

void put_text(int x, int y, const char* text, std::uint8_t attribute) {
    std::uint8_t* grid = pc_text_memory();
    int cell = cell_number(x, y);
    for (; *text != 0; ++text, ++cell)
        write_cell(grid, cell, static_cast<std::uint8_t>(*text), attribute);
}

void fill_rows(int first_row, int end_row, std::uint8_t character, std::uint8_t attribute) {
    if (end_row <= first_row) return;
    std::uint8_t* grid = pc_text_memory();
    // Only the rows on the screen are visited, however wide the range asked for.
    int first = first_row < 1 ? 0 : cell_number(1, first_row);
    int end = end_row > pc_rows ? cell_count : cell_number(1, end_row);
    for (int cell = first; cell < end; ++cell) write_cell(grid, cell, character, attribute);
}

void save_screen(ScreenSnapshot* snapshot) {
    std::memcpy(snapshot->bytes, pc_text_memory(), pc_screen_bytes);
}

void restore_screen(const ScreenSnapshot* snapshot) {
    std::memcpy(pc_text_memory(), snapshot->bytes, pc_screen_bytes);
}

void set_cursor(int x, int y) {
    pc_set_cursor_position(static_cast<std::uint8_t>(y - 1), static_cast<std::uint8_t>(x - 1));
}

void get_cursor(int* x, int* y) {
    PcCursor cursor = pc_get_cursor();
    *x = cursor.column + 1;
    *y = cursor.row + 1;
}

void set_cursor_shape(std::uint8_t start_line, std::uint8_t end_line) {
    pc_set_cursor_shape(start_line, end_line);
}

void get_cursor_shape(std::uint8_t* start_line, std::uint8_t* end_line) {
    PcCursor cursor = pc_get_cursor();
    *start_line = cursor.start_line;
    *end_line = cursor.end_line;
}

// A key without a character code reads as 0 and leaves its scan code for the next call,
// whoever makes it: a screen dismissed by an arrow key hands that arrow to the next reader.
std::uint16_t read_key() {
    if (key_pending != 0) {
        key_pending = 0;
        return key_pending_scan;
    }
    std::uint16_t key = pc_read_key();
    std::uint8_t character = static_cast<std::uint8_t>(key & 0xFF);
    key_pending_scan = static_cast<std::uint8_t>(key >> 8);
    if (character != 0) return character;
    key_pending = 1;
    return 0;
}

std::uint16_t upcase_char(std::uint16_t code) {
    std::uint8_t low = static_cast<std::uint8_t>(code & 0xFF);
    if (low >= 'a' && low <= 'z') return static_cast<std::uint16_t>(code & ~0x20u);
    return code;
}

void reset_key_reader() {
    key_pending = 0;
    key_pending_scan = 0;
}
