// Terminal renderer: the bytes that bring an ANSI terminal from what it shows to what the PC
// grid holds.
//
// Data model:
//   TermStyle   what the terminal can do, decided once at start:
//                 truecolor  24-bit colour (COLORTERM truecolor or 24bit): the exact VGA palette;
//                            otherwise the 16 standard colours, bright foregrounds as 90-97;
//                 utf8       the locale is UTF-8: glyphs go out as Unicode; otherwise as ASCII
//                            look-alikes;
//                 linux_vt   the Linux console, whose cursor shapes are set by its own private
//                            sequence instead of DECSCUSR;
//                 dumb       TERM=dumb: no cursor moves and no colours, so no screen to draw.
//   TermView    what the terminal shows now, as far as the renderer has told it:
//                 cells      the 4000 bytes last sent (the front grid);
//                 valid      false when the terminal's contents are unknown (before the first
//                            frame, after leaving the alternate screen, after a resize): the
//                            next frame clears the screen and sends every cell;
//                 attribute  the PC attribute the terminal's colours are set to, -1 unknown;
//                 cursor     the cursor form shown (TermCursorForm), and the cell the
//                            terminal's cursor is on (row and column -1 when not known);
//                 origin     the terminal's row and column (0-based) of the grid's top-left
//                            cell: a terminal larger than 80x25 shows the grid in its middle
//                            (term_centre), the rest of it cleared to its own colours.
//   frame       the bytes of one refresh, at most term_frame_capacity; empty when nothing
//               changed. Cells are sent row by row; a cursor move is left out where the next
//               changed cell follows the last one written, and the colour sequence only when
//               the attribute differs from the terminal's, and then only its changed parts.
//               Autowrap is off while the grid is shown (term_enter_sequence), so writing column 80
//               never scrolls.
//
// The renderer is a pure function of the view, the grid and the cursor: it writes no file. The
// style is read from the environment once, by the stub at start and by the companion tool's
// preview, so that both show the screen alike on the same terminal.
#pragma once

#include <cstddef>
#include <cstdint>

#include "platform/pc.h"

struct TermStyle {
    bool truecolor;
    bool utf8;
    bool linux_vt;
    bool dumb;
};

// The style the environment names: COLORTERM, then the first of LC_ALL, LC_CTYPE and LANG that
// is set and not empty (a name holding UTF-8 or UTF8, in any case), then TERM.
TermStyle term_style_from_environment();

enum class TermCursorForm : std::uint8_t { hidden, block, underline };

struct TermView {
    std::uint8_t cells[pc_screen_bytes];
    bool valid;
    std::int16_t attribute;
    TermCursorForm cursor_form;
    std::int8_t cursor_row, cursor_column;
    std::uint16_t origin_row, origin_column;
};

// Places the grid in the middle of a terminal of `columns` x `rows` (at the top left of one that
// is not larger than the grid). A moved origin needs a whole redraw (`valid` false), as every
// resize does.
void term_centre(TermView* view, unsigned columns, unsigned rows);

// One cell costs at most a cursor position (14 bytes, with the origin of the largest terminal), a
// colour change (at most 42 bytes in 24-bit colour) and a glyph (3 bytes); the frame adds a clear
// and the cursor at its end.
constexpr std::size_t term_cell_max_bytes = 14 + 42 + 3;
constexpr std::size_t term_frame_capacity = pc_columns * pc_rows * term_cell_max_bytes + 64;

// The cursor form a PC cursor shape shows as: hidden when bit 5 of the start line is set, a
// block when it covers three lines or more (the insert mode's lower half), else an underline.
TermCursorForm term_cursor_form(std::uint8_t start_line, std::uint8_t end_line);

// Writes into out (term_frame_capacity bytes) the refresh that makes the terminal show grid and
// cursor, updates view to match and returns the byte count.
std::size_t term_render(TermView* view, const std::uint8_t* grid, const PcCursor& cursor,
                        const TermStyle& style, char* out);

// Writes into out the glyph of a code page 437 byte as the terminal shows it: its UTF-8 form,
// or its ASCII look-alike, and returns the byte count (1 to cp437_utf8_max). Every byte has a
// glyph, the control codes too, so nothing that passes here can steer the terminal.
std::size_t term_glyph(std::uint8_t c, TermStyle style, char* out);

// Writes n in decimal at `at` (at most 10 bytes, no terminator) and returns the end; the frames'
// numbers and the terminal layer's messages share it.
char* term_put_decimal(char* at, unsigned n);

// Entering: the alternate screen, autowrap off, the cursor hidden. Leaving: colours, cursor
// shape and visibility, autowrap and the user's own screen back. Plain constant texts, so that a
// signal handler can send them.
const char* term_enter_sequence();
const char* term_leave_sequence(TermStyle style);
