// The two full-screen pictures: the title page and the main screen behind the progress panel.
//
// Data model:
//   crunched image  the byte code of textui/uncrunch.h, decoded onto the screen. Both pictures
//                   are kept so; a whole screen's code paints every cell.
// The caller hands over the bytes (the stub takes them, and the title text, from its settings
// block); nothing here knows where they are kept.
#pragma once

#include <cstdint>

#include "textui/uncrunch.h"

// Blanks the whole screen (character 0 on black), then decodes length bytes of a crunched image
// onto it from cell 0, so an image cut short shows the part it holds over black; the cursor is
// untouched.
void show_title_image(const std::uint8_t* crunched_image, std::uint16_t length);
// Decodes length bytes of a crunched image onto the screen from destination_cell (0-based cell
// number) on, as uncrunch_screen_into does.
void uncrunch_screen(const std::uint8_t* image, std::uint16_t length, int destination_cell);
// A crunched image over the whole screen, then title on row 1 at 0x1E, starting in column
// (80 - its length) / 2.
void draw_main_screen(const std::uint8_t* crunched_image, std::uint16_t length, const char* title);
