// The crunched screen image: a byte code that paints cells in screen order. Pure: it decodes
// into any grid laid out as the screen's (the stub's screen, or the companion tool's pictures
// of it), and knows nothing of where the image comes from.
//
// Data model:
//   grid            pc_screen_bytes bytes, character then attribute for each cell, row by row.
//   crunched image  decoded onto the grid from a destination cell on. The decoder state is the
//                   attribute (starts 0x00), the line start and the write position (both start
//                   at the destination cell) and the count of bytes still to decode. Each
//                   instruction is one byte, some with operands:
//                     0x00-0x0F          foreground = byte (bits 0-3)
//                     0x10-0x17          background = byte - 0x10 (bits 4-6)
//                     0x18               new line: line start += 80, write position = line start
//                     0x19 n             n + 1 spaces
//                     0x1A n c           n + 1 copies of c
//                     0x1B               blink bit toggled
//                     0x1C-0x1F          nothing (padding)
//                     0x20-0xFF          the byte itself is a character
//                   Writing never looks at row ends: it goes on in screen order.
#pragma once

#include <cstdint>

// Instruction bytes of the crunched form, shared with the encoder.
namespace crunch_op {
constexpr std::uint8_t foreground = 0x00; // 0x00-0x0F
constexpr std::uint8_t background = 0x10; // 0x10-0x17
constexpr std::uint8_t new_line = 0x18;
constexpr std::uint8_t spaces = 0x19;
constexpr std::uint8_t run = 0x1A;
constexpr std::uint8_t blink = 0x1B;
constexpr std::uint8_t no_op = 0x1C; // 0x1C-0x1F
constexpr std::uint8_t first_character = 0x20;
} // namespace crunch_op

// Decodes length bytes of a crunched image into grid from destination_cell (0-based cell
// number) on. Never reads past length bytes; cells that would fall outside the grid are dropped.
void uncrunch_screen_into(std::uint8_t* grid, const std::uint8_t* image, std::uint16_t length,
                          int destination_cell);
