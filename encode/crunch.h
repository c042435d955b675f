// The screen cruncher: a raw 4000-byte screen to the crunched byte code that uncrunch_screen_into
// (textui/uncrunch.h) decodes.
//
// The code written paints all 2000 cells in screen order from cell 0, starting from the
// decoder's attribute 0x00, and uses no new-line instruction (writing runs on across row ends
// by itself). Within that, its length is the least possible: it is chosen by a shortest-path
// search over the cells, where each step writes one character (1 byte, characters 0x20-0xFF),
// a run of 1 to 256 equal cells (2 bytes for spaces, 3 otherwise; the only way to write a
// character below 0x20), and pays one byte for each of foreground, background and blink that
// differs from the cell before.
#pragma once

#include <cstdint>

constexpr int crunch_raw_bytes = 4000;

// Crunches raw into out. With exact_length > 0 the code is padded with no-op bytes (0x1C) to
// exactly exact_length bytes. Returns the length written, or -1 when the code does not fit in
// capacity (or in exact_length): *needed (when not nullptr) then holds the length the code
// needs without padding, so a caller can say by how much it is over. Nothing is written to out
// on failure.
int crunch_screen(const std::uint8_t raw[crunch_raw_bytes], std::uint8_t* out, int capacity,
                  int exact_length, int* needed = nullptr);
