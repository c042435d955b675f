// ANSI art (.ANS) to a raw 80x25 screen of code page 437 characters and PC attributes.
//
// What is understood: printable bytes, which land at the cursor and move it on, wrapping at
// column 80; CR, LF (a new line from column 1, as art files expect), TAB; CSI sequences for
// colour (SGR 0, 1, 5, 7, 22, 25, 27, 30-37, 39, 40-47, 49, 90-97, 100-107), cursor moves (A B C D
// H f s u) and erasing (2J, K). Blink is taken as the bright-background bit (iCE colours), which
// is how art made for the PC text screen uses bit 7. A 0x1A byte ends the art; a SAUCE record
// (and its comment block) at the end is dropped first. Whatever falls below row 25 is cut; what
// the art leaves empty is a space in light grey on black. Other sequences are skipped.
#pragma once

#include <array>
#include <cstdint>
#include <vector>

using RawScreen = std::array<std::uint8_t, 4000>;

RawScreen ansi_art_to_screen(const std::vector<std::uint8_t>& art);

// The bytes without a trailing SAUCE record, its comment block and the 0x1A before them.
std::vector<std::uint8_t> ansi_strip_sauce(const std::vector<std::uint8_t>& art);
