// The terminal renderer: a diff of the front grid (what the terminal shows) against the back grid
// (what the interface drew), sent as the shortest plain ANSI sequences.
//
// Colours: the PC numbers its colours blue-green-red (bit 0 blue), ANSI red-green-blue (bit 0
// red), so the 16-colour form swaps bits 0 and 2. Brown (6) is where the two differ most: the
// VGA shows it as #AA5500, not the dark yellow of ANSI colour 3, which is why 24-bit terminals
// get the exact palette.
#include "platform/host/term_render.h"

#include <cstdlib>
#include <cstring>

#include "platform/cp437.h"

namespace {

constexpr int no_attribute = -1; // the terminal's colours are not known

// The VGA text palette, 0xRRGGBB, in PC order.
constexpr std::uint32_t vga_palette[16] = {
    0x000000, 0x0000AA, 0x00AA00, 0x00AAAA, 0xAA0000, 0xAA00AA, 0xAA5500, 0xAAAAAA,
    0x555555, 0x5555FF, 0x55FF55, 0x55FFFF, 0xFF5555, 0xFF55FF, 0xFFFF55, 0xFFFFFF,
};

// The palette computed, which the stub keeps in fewer bytes than the table: a channel is 0xAA
// when the colour has its bit (blue, green, red from bit 0; the multiply moves bit n to bit 0 of
// byte n), and 0x55 more in the bright half; brown is the one colour with half its green.
constexpr std::uint32_t vga_rgb(int colour) {
    std::uint32_t has = std::uint32_t(colour & 7) * 0x4081 & 0x010101;
    std::uint32_t rgb = has * 0xAA + (colour & 8 ? 0x555555 : 0);
    return colour == 6 ? rgb - 0x5500 : rgb;
}

constexpr bool palette_computed() {
    for (int colour = 0; colour < 16; ++colour)
        if (vga_rgb(colour) != vga_palette[colour]) return false;
    return true;
}
static_assert(palette_computed(), "vga_rgb gives the palette");

// Appends bytes to a frame; the frame's capacity is sized for the worst case up front.
struct Frame {
    char* out;
    std::size_t length;
    unsigned origin_row, origin_column; // added to every absolute cursor position
};

void put(Frame* f, const char* text) {
    std::size_t n = std::strlen(text);
    std::memcpy(f->out + f->length, text, n);
    f->length += n;
}

void put_char(Frame* f, char c) {
    f->out[f->length++] = c;
}

void put_number(Frame* f, unsigned n) {
    f->length = std::size_t(term_put_decimal(f->out + f->length, n) - f->out);
}

int ansi_index(int pc_colour) {
    return (pc_colour & 2) | (pc_colour >> 2 & 1) | (pc_colour & 1) << 2;
}

void put_rgb(Frame* f, const char* lead, std::uint32_t rgb) {
    put(f, lead);
    put_number(f, rgb >> 16);
    put_char(f, ';');
    put_number(f, rgb >> 8 & 0xFF);
    put_char(f, ';');
    put_number(f, rgb & 0xFF);
}

// A foreground (base 30) or background (base 40) colour: 38;2;r;g;b or 48;2;r;g;b in 24-bit
// colour, else the ANSI number, 60 more for a bright foreground (backgrounds are never bright).
// One function for both: the stub is 48 bytes smaller so.
void put_colour(Frame* f, unsigned base, int colour, TermStyle style) {
    if (style.truecolor) {
        put_number(f, base + 8);
        return put_rgb(f, ";2;", vga_rgb(colour));
    }
    put_number(f, base + (colour & 8 ? 60 : 0) + unsigned(ansi_index(colour & 7)));
}

// The colour sequence from attribute `from` (or no_attribute) to `to`: only the parts that
// differ, or a reset and all of them when the terminal's colours are unknown.
void put_attribute(Frame* f, int from, int to, TermStyle style) {
    bool fresh = from == no_attribute;
    bool blink_changes = fresh ? (to & 0x80) != 0 : ((from ^ to) & 0x80) != 0;
    bool fg_changes = fresh || ((from ^ to) & 0x0F);
    bool bg_changes = fresh || ((from ^ to) & 0x70);
    put(f, fresh ? "\x1b[0;" : "\x1b[");
    if (blink_changes) put(f, to & 0x80 ? "5;" : "25;");
    if (fg_changes) put_colour(f, 30, to & 0x0F, style);
    if (fg_changes && bg_changes) put_char(f, ';');
    if (bg_changes) put_colour(f, 40, to >> 4 & 7, style);
    if (!fg_changes && !bg_changes) f->length--; // drop the ';' after the blink part
    put_char(f, 'm');
}

// Moves the terminal's cursor to the grid's (row, column), 0-based; from `known_row/column` when
// the cursor is known to sit on that row.
void put_move(Frame* f, int row, int column, int known_row, int known_column) {
    if (known_column >= 0 && row == known_row && column > known_column) {
        put(f, "\x1b[");
        if (column - known_column > 1) put_number(f, unsigned(column - known_column));
        put_char(f, 'C');
        return;
    }
    row += f->origin_row;
    column += f->origin_column;
    put(f, "\x1b[");
    if (row || column) put_number(f, unsigned(row + 1));
    if (column) {
        put_char(f, ';');
        put_number(f, unsigned(column + 1));
    }
    put_char(f, 'H');
}

void put_cursor_form(Frame* f, TermCursorForm form, TermStyle style) {
    if (form == TermCursorForm::hidden) return put(f, "\x1b[?25l");
    put(f, "\x1b[?25h");
    bool block = form == TermCursorForm::block;
    // The PC's cursor blinks; the Linux console sizes its own cursor as a part of the cell.
    if (style.linux_vt)
        put(f, block ? "\x1b[?4c" : "\x1b[?2c");
    else
        put(f, block ? "\x1b[1 q" : "\x1b[3 q");
}

// A locale name holding UTF-8 or UTF8, in any case ("C.UTF-8", "en_US.utf8").
bool names_utf8(const char* locale) {
    for (const char* p = locale; *p; ++p) {
        if ((p[0] | 0x20) != 'u' || (p[1] | 0x20) != 't' || (p[2] | 0x20) != 'f') continue;
        const char* after = p + 3 + (p[3] == '-');
        if (*after == '8') return true;
    }
    return false;
}

bool has_text(const char* value) {
    return value && *value;
}

} // namespace

TermCursorForm term_cursor_form(std::uint8_t start_line, std::uint8_t end_line) {
    if (start_line & 0x20) return TermCursorForm::hidden;
    int lines = (end_line & 0x1F) - (start_line & 0x1F) + 1;
    return lines >= 3 || lines <= 0 ? TermCursorForm::block : TermCursorForm::underline;
}

void term_centre(TermView* view, unsigned columns, unsigned rows) {
    view->origin_row = std::uint16_t(rows > pc_rows ? (rows - pc_rows) / 2 : 0);
    view->origin_column = std::uint16_t(columns > pc_columns ? (columns - pc_columns) / 2 : 0);
}

// Kept out of line: inlined into present, the stub's one caller, it made the stub larger.
__attribute__((noinline)) std::size_t term_render(TermView* view, const std::uint8_t* grid,
                                                  const PcCursor& cursor, const TermStyle& style,
                                                  char* out) {
    Frame f{out, 0, view->origin_row, view->origin_column};
    bool redraw_all = !view->valid;
    int attribute = redraw_all ? no_attribute : view->attribute;
    int row = redraw_all ? -1 : view->cursor_row; // where the terminal's cursor is, -1 unknown
    int column = redraw_all ? -1 : view->cursor_column;
    if (redraw_all) put(&f, "\x1b[0m\x1b[2J");
    for (int r = 0; r < pc_rows; ++r) {
        for (int c = 0; c < pc_columns; ++c) {
            int at = (r * pc_columns + c) * 2;
            std::uint8_t ch = grid[at], attr = grid[at + 1];
            if (!redraw_all && view->cells[at] == ch && view->cells[at + 1] == attr) continue;
            if (row != r || column != c) put_move(&f, r, c, row, column);
            if (attr != attribute) put_attribute(&f, attribute, attr, style);
            f.length += term_glyph(ch, style, f.out + f.length);
            attribute = attr;
            row = r;
            column = c + 1 < pc_columns ? c + 1 : -1; // autowrap is off: column 80 holds it
            view->cells[at] = ch;
            view->cells[at + 1] = attr;
        }
    }
    TermCursorForm form = term_cursor_form(cursor.start_line, cursor.end_line);
    if (form != TermCursorForm::hidden) {
        int cr = cursor.row < pc_rows ? cursor.row : pc_rows - 1;
        int cc = cursor.column < pc_columns ? cursor.column : pc_columns - 1;
        if (row != cr || column != cc) put_move(&f, cr, cc, row, column);
        row = cr;
        column = cc;
    }
    if (redraw_all || form != view->cursor_form) put_cursor_form(&f, form, style);
    view->valid = true;
    view->attribute = std::int16_t(attribute);
    view->cursor_form = form;
    view->cursor_row = std::int8_t(column < 0 ? -1 : row);
    view->cursor_column = std::int8_t(column < 0 ? -1 : column);
    return f.length;
}

std::size_t term_glyph(std::uint8_t c, TermStyle style, char* out) {
    // Encoding the code point here, rather than copying pre-encoded bytes, keeps a 1 KB table
    // out of the static stub.
    if (style.utf8) return std::size_t(utf8_encode(cp437_to_unicode(c), out));
    char a = cp437_ascii(c);
    *out = a >= 0x20 && a < 0x7F ? a : '?';
    return 1;
}

char* term_put_decimal(char* at, unsigned n) {
    char digits[10];
    int count = 0;
    do {
        digits[count++] = char('0' + n % 10);
        n /= 10;
    } while (n);
    while (count) *at++ = digits[--count];
    return at;
}

const char* term_enter_sequence() {
    return "\x1b[?1049h\x1b[?7l\x1b[?25l";
}

const char* term_leave_sequence(TermStyle style) {
    return style.linux_vt ? "\x1b[0m\x1b[?0c\x1b[?25h\x1b[?7h\x1b[?1049l"
                          : "\x1b[0m\x1b[0 q\x1b[?25h\x1b[?7h\x1b[?1049l";
}

TermStyle term_style_from_environment() {
    TermStyle style{};
    const char* colour = std::getenv("COLORTERM");
    style.truecolor =
        colour && (!std::strcmp(colour, "truecolor") || !std::strcmp(colour, "24bit"));
    // The locale variables in POSIX order of precedence; the first one set decides.
    const char* locale = std::getenv("LC_ALL");
    if (!has_text(locale)) locale = std::getenv("LC_CTYPE");
    if (!has_text(locale)) locale = std::getenv("LANG");
    style.utf8 = has_text(locale) && names_utf8(locale);
    const char* name = std::getenv("TERM");
    style.linux_vt = name && !std::strcmp(name, "linux");
    style.dumb = name && !std::strcmp(name, "dumb");
    return style;
}
