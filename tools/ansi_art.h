// ANSI art (.ANS) to a raw 80x25 screen of code page 437 characters and PC attributes.
//
// What is understood: printable bytes, which land at the cursor and move it on, wrapping at
// column 80; CR, LF (a new line from column 1, as art files expect), TAB; CSI sequences for
// colour (SGR 0, 1, 5, 7, 22, 25, 27, 30-37, 39, 40-47, 49, 90-97, 100-107), cursor moves (A B C D
// H f s u) and erasing (2J, K). Blink and the bright backgrounds (iCE colours) both set bit 7,
// which the installer shows as blinking over the dark background of bits 4-6, on the PC and in
// a terminal alike. A 0x1A byte ends the art; a SAUCE record
// (and its comment block) at the end is dropped first. Whatever falls below row 25 is cut; what
// the art leaves empty is a space in light grey on black. Other sequences are skipped.
//
// The writer gives back art that this reader turns into the same cells: each row's cells up to
// its last one that is not a light grey blank, then CR LF unless the row is full (a full row
// wraps by itself, and a CR LF after it would leave a row out), colours as one SGR each time
// the attribute changes (bit 7 as SGR 5), and a SAUCE record of 80x25 without the iCE colour
// flag, so that art editors show bit 7 blinking as the installer does. Four characters have no
// place in art:
// TAB, LF and CR move the cursor and 0x1A ends the file.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <vector>

using RawScreen = std::array<std::uint8_t, 4000>;

RawScreen ansi_art_to_screen(const std::vector<std::uint8_t>& art);

// The bytes without a trailing SAUCE record, its comment block and the 0x1A before them.
std::vector<std::uint8_t> ansi_strip_sauce(const std::vector<std::uint8_t>& art);

// The cells (1-based, column first, "(x,y)") that hold a character art cannot carry, as one
// text; empty when the screen can be written as art.
std::string ansi_unwritable_cells(const RawScreen& screen);
// The screen as ANSI art; every cell is written as it is, so call ansi_unwritable_cells first.
std::vector<std::uint8_t> screen_to_ansi_art(const RawScreen& screen);
