// The progress panel of the main screen: the entry being written, its progress as a bar and a
// percentage, its number, the payload's entry count and a status word.
//
// Fields (the labels, the frame and the bar's brackets belong to the main-screen image):
//   entry name    (30, 9)   12 cells, the name then spaces        0x1F  show_entry
//   percentage    (30, 10)  2 cells, one digit then a space       0x1F  show_progress
//   bar           (36, 10)  30 cells, 0xDB done, 0xB0 to do       0x17  show_entry, show_progress
//   entry number  (30, 12)  as many cells as digits               0x1F  show_entry
//   entry count   (30, 13)  as many cells as digits               0x1F  show_entry
//   status word   (45, 12)  15 cells                              0x1F  show_status
//
// Progress is measured within one entry: done bytes of total written. The percentage never
// reads 100: a finished entry shows 99. Entry number and count are shown as signed 16-bit
// decimals (a minus sign for values above 32767), with no fill.
#pragma once

#include <cstdint>

constexpr int panel_name_width = 12;
constexpr int panel_bar_width = 30;
constexpr int panel_percent_width = 2;
constexpr int panel_status_width = 15;

// The payload's entry count, shown by every show_entry of the run.
void set_panel_entry_count(std::uint16_t count);
// number: the 1-based entry number (skipped entries counted); name: at most 12 characters are
// shown. Empties the bar; leaves the percentage as it was.
void show_entry(std::uint16_t number, const char* name);
void show_progress(std::uint32_t done, std::uint32_t total);
// done / total of width cells: the share cut to a whole percentage first, then scaled, each
// division truncating; width when done = total or total = 0. 64-bit arithmetic, and a done
// above total counts as finished, so the result always lies between 0 and width.
std::int16_t scale_progress(std::uint32_t done, std::uint32_t total, std::int16_t width);
// kind 1: "Extracting     "; any other kind: "Reading/Writing". Each call hints the display
// that the grid changed (pc_present_soon), the panel's only hint: extraction sets the word
// around every chunk's write.
void show_status(int kind);
// Appends spaces until text has width characters; a longer text is left alone. text must have
// room for width + 1 bytes.
void pad_right(char* text, int width);
