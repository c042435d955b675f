// The one-line input field the destination is typed into.
//
// Data model:
//   work buffer  256 bytes for the whole program, the text being edited, zero-terminated; the
//                stored text is the bytes before the first zero, S its length.
//   L            the counted length: the caller's text length, then changed only by the keys.
//                It equals S except after a character typed onto the last cell of a text that
//                ended there; the stored text then has W characters and L stays W - 1.
//   P            the cursor, a 0-based index into the text, shown in column x + P.
//   mode         insert (at the start of every edit, cursor lines 4-7) or overwrite (6-7).
// At every step 0 <= P <= L <= W - 1 and S <= W; byte W is never written, so nothing is stored,
// shown or given a cursor beyond the field's last cell (column x + W - 1).
//
// Keys: the arrows, Home, End, Ins, Del and Backspace; Ctrl-A and Ctrl-E go to the start and the
// end, Ctrl-U clears the text, Ctrl-K cuts it from the cursor on. A character the field's form
// refuses and any other control key is not stored: the bell sounds instead.
//
// Forms (pc.h's PathForm): DOS's upper-cases letters (but in the Windows stub, whose names keep
// their case and may hold blanks) and refuses what accept_path_char refuses;
// the host's keeps every character as typed (the terminal's keys arrive as code page 437 cells,
// which is what the field can show) and refuses only control codes.
//
// A caller's text of W characters or more is cut to W - 1 before editing, which keeps those
// bounds for any text. Enter copies the stored text (at most W characters and its zero) back;
// Esc leaves the caller's text alone. The cursor's position and shape are put back on return.
#pragma once

#include <cstdint>

#include "platform/pc.h"

constexpr int field_buffer_bytes = 256;
constexpr int field_max_width = field_buffer_bytes - 1;

// Edits text (a buffer of at least width + 1 bytes) in the field of width cells from (x, y).
// Returns 1 after Enter, -1 after Esc. A width outside 1 to 255 edits nothing and returns -1.
int edit_field(char* text, int x, int y, int width, std::uint8_t attribute,
               PathForm form = PathForm::dos);

// Work-buffer operations (positions and counts are 0 to 255).
// Zeroes the first zero among bytes 0 to width - 1 and everything after it up to width - 1.
void clear_tail(char* buffer, int width);
// Moves the stored text from pos on one byte right and puts c at pos. Writes no terminator: the
// byte after the lengthened text must already be zero.
void insert_char(char* buffer, char c, int pos);
// Removes the byte at pos (pos < S), moving the rest left; the old last byte becomes zero.
void delete_char(char* buffer, int pos);
// False for the 15 characters a DOS path may not hold here (space " * + , / ; < = > ? [ ] ^ |);
// in the Windows stub for the 7 no Windows name holds (" * / < > ? |).
bool accept_path_char(std::uint8_t c);
// Writes width cells on row y from column x at attribute: the stored text, then spaces.
void draw_field(int x, int y, std::uint8_t attribute, const char* buffer, int width);
