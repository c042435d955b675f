// The 80x25 text screen and the key reader every screen of the installer is drawn with.
//
// Data model:
//   TextScreen   the displayed grid of 2000 ScreenCells, row by row, from pc_text_memory();
//                cell (x, y), 1-based, column first, is cell (y - 1) * 80 + (x - 1).
//   ScreenCell   a code page 437 character byte, then an attribute byte (foreground bits 0-3,
//                background bits 4-6, blink bit 7).
//   ScreenSnapshot  a 4000-byte copy of the whole screen.
//   key reader   a pending flag and the scan code of the last keystroke: a key without a
//                character code reads as 0, and its scan code comes from the next read_key.
// Writes go straight into the displayed grid: no clipping, no redraw step. A write at a cell
// outside the 2000 is dropped, so nothing outside the grid is ever touched.
#pragma once

#include <cstdint>

#include "platform/pc.h"

struct ScreenSnapshot {
    std::uint8_t bytes[pc_screen_bytes];
};

// The address of cell (x, y) in the displayed screen, or nullptr outside the grid.
std::uint8_t* cell_address(int x, int y);
void put_text(int x, int y, const char* text, std::uint8_t attribute);
// Writes (end_row - first_row) * 80 cells from (1, first_row); the end row is not touched.
void fill_rows(int first_row, int end_row, std::uint8_t character, std::uint8_t attribute);
void save_screen(ScreenSnapshot* snapshot);
void restore_screen(const ScreenSnapshot* snapshot);

void set_cursor(int x, int y);
void get_cursor(int* x, int* y);
void set_cursor_shape(std::uint8_t start_line, std::uint8_t end_line);
void get_cursor_shape(std::uint8_t* start_line, std::uint8_t* end_line);

std::uint16_t read_key();
std::uint16_t upcase_char(std::uint16_t code);
// Forgets a pending scan code (only tests need this between runs).
void reset_key_reader();
