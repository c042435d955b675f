/*
 * Converts between ANSI art bytes and a raw screen of character and attribute pairs, in both
 * directions. Reading strips the trailing record, blanks the screen, then walks the bytes: plain
 * ones go through put_cell, and escape sequences are parsed into numbers and handed to
 * control_sequence, both working on one Painter that holds screen, cursor and colours. Writing
 * goes row by row, emits a colour sequence where the attribute changes and appends a fresh record.
 * The two directions depend on each other: the writer leaves out what the reader's blank start and
 * its wrap at column 80 supply.
 */
#include "tools/ansi_art.h"

#include <algorithm>
#include <cstring>
#include <vector>

namespace {

constexpr int columns = 80;
constexpr int rows = 25;
constexpr std::uint8_t blank_attribute = 0x07;

// Cursor positions are 0-based. Colours and flags stay separate until attribute() packs them, so a
// sequence can change one and leave the rest; the starting values pack to 0x07.
struct Painter {
    RawScreen screen;
    int x = 0, y = 0;
    int saved_x = 0, saved_y = 0;
    int foreground = 7; // PC colour order (blue bit 0, red bit 2)
    int background = 0;
    bool bold = false, blink = false, reverse = false;
};

// ANSI numbers colours red-green-blue, the PC blue-green-red.
int pc_colour(int ansi) {
    // Swaps bits 0 and 2 and keeps bit 1: ANSI red 1 becomes 4, yellow 3 becomes 6, and green 2
    // stays 2.
    return ((ansi & 1) << 2) | (ansi & 2) | ((ansi & 4) >> 2);
}

std::uint8_t attribute(const Painter& p) {
    int fg = p.foreground | (p.bold ? 8 : 0);
    int bg = p.background;
    // The swap comes after bold is merged, so the bright bit moves to the background and is masked
    // off there: bold 7 on 0 reversed gives 0x70, not a bright background.
    if (p.reverse) std::swap(fg, bg);
    return std::uint8_t((fg & 0x0F) | ((bg & 7) << 4) | (p.blink ? 0x80 : 0));
}

void put_cell(Painter& p, std::uint8_t ch) {
    if (p.y >= 0 && p.y < rows && p.x >= 0 && p.x < columns) {
        p.screen[std::size_t(2 * (p.y * columns + p.x))] = ch;
        p.screen[std::size_t(2 * (p.y * columns + p.x) + 1)] = attribute(p);
    }
    // The wrap is immediate, so x stays within 0 to 79. The cursor also advances when the cell was
    // not stored: text below the last row is dropped without scrolling the screen.
    if (++p.x >= columns) {
        p.x = 0;
        ++p.y;
    }
}

// Erases cells from up to but not including to. They get the default attribute, whatever colours
// are in force.
void erase_cells(Painter& p, int from, int to) {
    for (int c = from; c < to && c < columns * rows; ++c) {
        p.screen[std::size_t(2 * c)] = ' ';
        p.screen[std::size_t(2 * c + 1)] = blank_attribute;
    }
}

void select_graphic(Painter& p, const std::vector<int>& params) {
    // A bare ESC[m has no numbers and means a full reset, the same as ESC[0m.
    if (params.empty()) {
        select_graphic(p, {0});
        return;
    }
    for (int v : params) {
        if (v == 0) {
            p.foreground = 7;
            p.background = 0;
            p.bold = p.blink = p.reverse = false;
        } else if (v == 1) {
            p.bold = true;
        } else if (v == 5 || v == 6) {
            p.blink = true;
        } else if (v == 7) {
            p.reverse = true;
        } else if (v == 22) {
            p.bold = false;
        } else if (v == 25) {
            p.blink = false;
        } else if (v == 27) {
            p.reverse = false;
        } else if (v >= 30 && v <= 37) {
            p.foreground = pc_colour(v - 30);
        } else if (v == 39) {
            p.foreground = 7;
        } else if (v >= 40 && v <= 47) {
            p.background = pc_colour(v - 40);
        } else if (v == 49) {
            p.background = 0;
        } else if (v >= 90 && v <= 97) {
            p.foreground = pc_colour(v - 90);
            // A bright colour is stored as the plain colour plus bold, so a later 30-37 stays
            // bright until 0 or 22 clears it.
            p.bold = true;
        } else if (v >= 100 && v <= 107) {
            p.background = pc_colour(v - 100);
            p.blink = true;
        }
    }
}

// Zero counts as missing, so ESC[0A moves up one row just as ESC[A does.
int param(const std::vector<int>& params, std::size_t i, int fallback) {
    return i < params.size() && params[i] > 0 ? params[i] : fallback;
}

void control_sequence(Painter& p, char final_byte, const std::vector<int>& params,
                      bool is_private) {
    if (is_private) return;
    switch (final_byte) {
    case 'm':
        select_graphic(p, params);
        break;
    case 'A':
        p.y = std::max(0, p.y - param(params, 0, 1));
        break;
    case 'B':
        // The row may run past the screen: put_cell drops what lands there, the erase cases check
        // for it, and a later move up can bring the cursor back.
        p.y += param(params, 0, 1);
        break;
    case 'C':
        p.x = std::min(columns - 1, p.x + param(params, 0, 1));
        break;
    case 'D':
        p.x = std::max(0, p.x - param(params, 0, 1));
        break;
    case 'H':
    case 'f':
        p.y = param(params, 0, 1) - 1;
        p.x = std::min(columns, param(params, 1, 1)) - 1;
        break;
    case 's':
        p.saved_x = p.x;
        p.saved_y = p.y;
        break;
    case 'u':
        p.x = p.saved_x;
        p.y = p.saved_y;
        break;
    case 'J':
        if (!params.empty() && params[0] == 2) {
            erase_cells(p, 0, columns * rows);
            p.x = p.y = 0;
        } else if (p.y < rows) {
            erase_cells(p, p.y * columns + p.x, columns * rows);
        }
        break;
    case 'K':
        if (p.y < rows) erase_cells(p, p.y * columns + p.x, (p.y + 1) * columns);
        break;
    default:
        break;
    }
}

} // namespace

std::vector<std::uint8_t> ansi_strip_sauce(const std::vector<std::uint8_t>& art) {
    std::vector<std::uint8_t> out = art;
    const std::size_t sauce = 128;
    if (out.size() < sauce || std::memcmp(out.data() + out.size() - sauce, "SAUCE00", 7) != 0)
        return out;
    // Byte 104 of the record counts comment lines of 64 bytes, preceded by a 5-byte tag: 2 lines
    // make a block of 133 bytes. The block is cut only if it fits and its tag is found.
    const std::uint8_t comments = out[out.size() - sauce + 104];
    out.resize(out.size() - sauce);
    const std::size_t comment_bytes = 5 + 64 * std::size_t(comments);
    if (comments != 0 && out.size() >= comment_bytes &&
        std::memcmp(out.data() + out.size() - comment_bytes, "COMNT", 5) == 0)
        out.resize(out.size() - comment_bytes);
    if (!out.empty() && out.back() == 0x1A) out.pop_back();
    return out;
}

RawScreen ansi_art_to_screen(const std::vector<std::uint8_t>& art_bytes) {
    const std::vector<std::uint8_t> art = ansi_strip_sauce(art_bytes);
    Painter p;
    erase_cells(p, 0, columns * rows);
    for (std::size_t i = 0; i < art.size(); ++i) {
        const std::uint8_t b = art[i];
        if (b == 0x1A) break;
        if (b == 0x1B && i + 1 < art.size() && art[i + 1] == '[') {
            std::vector<int> params;
            bool is_private = false, in_number = false;
            int value = 0;
            std::size_t j = i + 2;
            for (; j < art.size(); ++j) {
                const std::uint8_t c = art[j];
                if (c >= '0' && c <= '9') {
                    // The cap keeps a long digit string from overflowing int.
                    value = std::min(value * 10 + (c - '0'), 9999);
                    in_number = true;
                } else if (c == ';') {
                    // An empty place is kept as 0 so later numbers hold their position: ESC[;5H
                    // gives 0 and 5, which is row 1, column 5.
                    params.push_back(in_number ? value : 0);
                    value = 0;
                    in_number = false;
                } else if (c == '?' || c == '=' || c == '>') {
                    is_private = true;
                } else if (c >= 0x40 && c <= 0x7E) {
                    if (in_number) params.push_back(value);
                    control_sequence(p, char(c), params, is_private);
                    break;
                }
            }
            // j stands on the final byte and the loop's ++i steps past it. An unfinished sequence
            // leaves j at the end, which ends the art.
            i = j;
            continue;
        }
        if (b == '\r') {
            p.x = 0;
        } else if (b == '\n') {
            p.x = 0;
            ++p.y;
        } else if (b == '\t') {
            // Stops are every 8 columns, the last at index 79: x = 5 goes to 8, x = 75 to 79.
            // Staying below 80 means put_cell cannot wrap here, which would keep x under next and
            // the loop running.
            int next = std::min(columns - 1, (p.x / 8 + 1) * 8);
            while (p.x < next) put_cell(p, ' ');
        } else {
            put_cell(p, b);
        }
    }
    return p.screen;
}

namespace {

bool unwritable(std::uint8_t c) {
    return c == '\t' || c == '\n' || c == '\r' || c == 0x1A;
}

bool is_blank(const RawScreen& s, int cell) {
    return s[std::size_t(2 * cell)] == ' ' && s[std::size_t(2 * cell + 1)] == blank_attribute;
}

// ANSI and PC colour numbers swap red and blue, so the same swap goes both ways.
void put_sgr(std::vector<std::uint8_t>& out, std::uint8_t attribute) {
    // Starting from a reset makes each sequence independent of the one before. Attribute 0x1E
    // gives ESC[0;1;33;44m: bold, PC colour 6 as ANSI 3, PC colour 1 as ANSI 4.
    std::string sgr = "\x1b[0";
    if (attribute & 0x08) sgr += ";1";
    if (attribute & 0x80) sgr += ";5";
    sgr += ";3" + std::to_string(pc_colour(attribute & 7));
    sgr += ";4" + std::to_string(pc_colour((attribute >> 4) & 7)) + "m";
    out.insert(out.end(), sgr.begin(), sgr.end());
}

void put_le16(std::vector<std::uint8_t>& out, std::size_t at, unsigned v) {
    out[at] = std::uint8_t(v);
    out[at + 1] = std::uint8_t(v >> 8);
}

void put_sauce(std::vector<std::uint8_t>& out) {
    // Taken before the 0x1A is added, so the size stored at byte 90, low byte first, covers the
    // art alone.
    const std::size_t art_bytes = out.size();
    out.push_back(0x1A);
    std::vector<std::uint8_t> record(128, ' ');
    std::memcpy(record.data(), "SAUCE00", 7);
    for (int i = 0; i < 4; ++i) record[std::size_t(90 + i)] = std::uint8_t(art_bytes >> (8 * i));
    record[94] = 1; // character art
    record[95] = 1; // ANSi
    put_le16(record, 96, columns);
    put_le16(record, 98, rows);
    put_le16(record, 100, 0);
    put_le16(record, 102, 0);
    record[104] = 0; // no comment block
    record[105] = 0; // no iCE colours: bit 7 blinks, as the installer shows it
    std::fill(record.begin() + 106, record.end(), 0);
    out.insert(out.end(), record.begin(), record.end());
}

} // namespace

std::string ansi_unwritable_cells(const RawScreen& screen) {
    std::string cells;
    for (int cell = 0; cell < columns * rows; ++cell) {
        if (!unwritable(screen[std::size_t(2 * cell)])) continue;
        if (!cells.empty()) cells += ", ";
        // Cell 81 is reported as (2,2): 81 % 80 + 1 and 81 / 80 + 1.
        cells += "(" + std::to_string(cell % columns + 1) + "," +
                 std::to_string(cell / columns + 1) + ")";
    }
    return cells;
}

std::vector<std::uint8_t> screen_to_ansi_art(const RawScreen& screen) {
    std::vector<std::uint8_t> out;
    int shown = -1; // the attribute the art has set; -1 before the first SGR
    bool after_escape = false;
    for (int y = 0; y < rows; ++y) {
        // Trailing blanks can go because the reader starts from the same blanks. A space in
        // another attribute is not blank and is written.
        int end = columns;
        while (end > 0 && is_blank(screen, y * columns + end - 1)) --end;
        for (int x = 0; x < end; ++x) {
            const int cell = y * columns + x;
            const std::uint8_t c = screen[std::size_t(2 * cell)];
            const std::uint8_t a = screen[std::size_t(2 * cell + 1)];
            // After an escape character a '[' would start a sequence: a colour in between
            // keeps both as characters.
            if (a != shown || (after_escape && c == '[')) {
                put_sgr(out, a);
                shown = a;
            }
            out.push_back(c);
            // Kept across a full row, since no CR LF then separates its last character from the
            // next row's first.
            after_escape = c == 0x1B;
        }
        if (end < columns) {
            out.push_back('\r');
            out.push_back('\n');
            after_escape = false;
        }
    }
    put_sauce(out);
    return out;
}
