// The terminal renderer: exact bytes for a few cell changes, and whole frames replayed on a
// small model terminal to show that what it draws is the grid.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cctype>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "platform/cp437.h"
#include "platform/host/term_render.h"

namespace {

// Checks the bytes that term_render writes to bring a terminal from the screen remembered in a
// TermView to a new grid and cursor. Renderer keeps one view alive across frames, so a test can
// draw a starting screen, change cells or the cursor, and compare the next frame's bytes with a
// literal. ModelTerminal goes the other way: it parses the bytes back into cells, which must equal
// the grid after each random frame. Other tests cover single glyphs, the entering and leaving
// sequences and the style taken from the environment.
constexpr TermStyle ansi16{false, true, false, false};
constexpr TermStyle truecolor{true, true, false, false};
constexpr TermStyle ascii{false, false, false, false};
constexpr TermStyle linux_console{false, true, true, false};

// Bit 0x20 in the start line hides the cursor. The zero row and column then don't matter: a frame
// with this cursor ends in the hide sequence, or in nothing if it was hidden already, with no move
// to (0, 0).
constexpr PcCursor hidden_cursor{0, 0, 0x20, 0x00};

std::vector<std::uint8_t> blank_grid() {
    std::vector<std::uint8_t> g(pc_screen_bytes);
    for (int i = 0; i < pc_screen_bytes; i += 2) {
        g[i] = 0x20;
        g[i + 1] = 0x07;
    }
    return g;
}

// Cell (24, 79) with 80 columns is cell 1999, so its bytes are 3998 and 3999, the last two of the
// grid. Nothing checks the range; row and column must be zero-based and inside the screen.
void put_cell(std::vector<std::uint8_t>& g, int row, int column, std::uint8_t c, std::uint8_t a) {
    g[(row * pc_columns + column) * 2] = c;
    g[(row * pc_columns + column) * 2 + 1] = a;
}

// A renderer whose terminal already shows `shown`.
struct Renderer {
    TermView view{};
    TermStyle style;
    // The parentheses matter: they ask for a buffer of this many bytes, where braces would make a
    // list holding one char. term_render gets no size, so the buffer must have the full capacity.
    std::vector<char> out = std::vector<char>(term_frame_capacity);

    // Draws the given grid once and drops the bytes. From then on the view matches that screen and
    // cursor, so the next call of frame returns just the difference. The members are ready by
    // then, since they are initialised before the body runs.
    explicit Renderer(TermStyle s, const std::vector<std::uint8_t>& shown,
                      PcCursor c = hidden_cursor)
        : style(s) {
        frame(shown, c);
    }
    // term_render updates the view as it writes, so each call is measured against the one before.
    // The bytes are copied into the string because the next call reuses the buffer.
    std::string frame(const std::vector<std::uint8_t>& grid, PcCursor c = hidden_cursor) {
        std::size_t n = term_render(&view, grid.data(), c, style, out.data());
        return std::string(out.data(), n);
    }
};

// Makes escape sequences readable in a failure message and keeps them from acting on the terminal
// that prints it: the bytes 1B 5B 48 become \e[H, and E2 becomes \xE2.
std::string shown(const std::string& bytes) {
    std::string out;
    for (unsigned char c : bytes) {
        if (c == 0x1B) {
            out += "\\e";
        } else if (c < 0x20 || c >= 0x7F) {
            char hex[8];
            std::snprintf(hex, sizeof hex, "\\x%02X", c);
            out += hex;
        } else {
            out += char(c);
        }
    }
    return out;
}

TEST(TermRender, AnUnknownScreenIsClearedAndSentWhole) {
    std::vector<std::uint8_t> grid = blank_grid();
    put_cell(grid, 24, 79, 'z', 0x1F);
    TermView view{};
    std::vector<char> out(term_frame_capacity);
    std::string bytes(out.data(),
                      term_render(&view, grid.data(), hidden_cursor, ansi16, out.data()));
    // Colours are not known: a full colour sequence before the first cell.
    std::string row = std::string(80, ' ');
    std::string expected = "\x1b[0m\x1b[2J\x1b[H\x1b[0;37;40m" + row;
    // Every later row starts with its own move, because the cursor stays on column 80 after a full
    // row instead of passing to the next one. The column is left out, as it is 1.
    for (int r = 2; r <= 24; ++r) expected += "\x1b[" + std::to_string(r) + "H" + row;
    // The attribute 0x1F is foreground 15 and background 1: bright white is 97, and blue is 44
    // because the terminal's colour numbers have red and blue swapped. The hide sequence comes
    // after all cells.
    expected += "\x1b[25H" + std::string(79, ' ') + "\x1b[97;44mz\x1b[?25l";
    EXPECT_EQ(shown(bytes), shown(expected));
}

TEST(TermRender, NothingChangedSendsNothing) {
    std::vector<std::uint8_t> grid = blank_grid();
    Renderer r(ansi16, grid);
    EXPECT_EQ(r.frame(grid), "");
}

struct ChangeCase {
    const char* what;
    TermStyle style;
    std::vector<std::array<int, 4>> cells; // row, column, character, attribute (0-based)
    // Positions in the bytes count from 1, so (12, 40) becomes 13;41. The attribute 0x1E is
    // foreground 14, sent as 93, on background 1, sent as 44; the bit 0x80, as in 0x9E, adds 5 for
    // blink.
    std::string expected;
};

// Each case changes a few cells of a blank screen (0x20 on 0x07) that the terminal shows; its
// colours are still those of the last cell sent, 0x07.
const ChangeCase change_cases[] = {
    {"one cell: position, full colours, glyph",
     ansi16,
     {{12, 40, 'X', 0x1E}},
     "\x1b[13;41H\x1b[93;44mX"},
    {"adjacent cells of one colour: one move, one colour",
     ansi16,
     {{12, 40, 'X', 0x1E}, {12, 41, 'Y', 0x1E}},
     "\x1b[13;41H\x1b[93;44mXY"},
    {"a gap on the same row: a forward move",
     ansi16,
     {{12, 40, 'X', 0x1E}, {12, 44, 'Y', 0x1E}},
     "\x1b[13;41H\x1b[93;44mX\x1b[3CY"},
    {"only the foreground differs",
     ansi16,
     {{0, 0, 'A', 0x1E}, {0, 1, 'B', 0x1F}},
     "\x1b[H\x1b[93;44mA\x1b[97mB"},
    {"only blink differs",
     ansi16,
     {{0, 0, 'A', 0x1E}, {0, 1, 'B', 0x9E}},
     "\x1b[H\x1b[93;44mA\x1b[5mB"},
    {"blink goes off, background differs",
     ansi16,
     {{0, 0, 'A', 0x9E}, {0, 1, 'B', 0x4E}},
     "\x1b[H\x1b[5;93;44mA\x1b[25;41mB"},
    {"column 80, then the next row: a full move",
     ansi16,
     {{3, 79, 'E', 0x07}, {4, 0, 'F', 0x07}},
     "\x1b[4;80HE\x1b[5HF"},
    {"dark grey shadow in 16 colours",
     ansi16,
     {{5, 5, 0xDB, 0x08}},
     "\x1b[6;6H\x1b[90m\xE2\x96\x88"},
    {"brown in the exact palette", truecolor, {{0, 2, 'b', 0x06}}, "\x1b[1;3H\x1b[38;2;170;85;0mb"},
    {"white on red in the exact palette",
     truecolor,
     {{0, 0, 'w', 0x4F}},
     "\x1b[H\x1b[38;2;255;255;255;48;2;170;0;0mw"},
    {"PC picture glyph as Unicode", ansi16, {{0, 0, 0x01, 0x07}}, "\x1b[H\xE2\x98\xBA"},
    {"frame as ASCII look-alike", ascii, {{0, 0, 0xC4, 0x07}}, "\x1b[H-"},
};

TEST(TermRender, SendsOnlyChangedCellsWithMergedColours) {
    for (const ChangeCase& c : change_cases) {
        std::vector<std::uint8_t> grid = blank_grid();
        // Built while the grid is still blank: the blank screen is what the terminal shows, and
        // the cells put below are the whole difference. A new renderer for each case keeps colours
        // from one case out of the next.
        Renderer r(c.style, grid);
        for (const auto& cell : c.cells) {
            put_cell(grid, cell[0], cell[1], std::uint8_t(cell[2]), std::uint8_t(cell[3]));
        }
        std::string bytes = r.frame(grid);
        EXPECT_EQ(shown(bytes), shown(c.expected)) << c.what;
    }
}

TEST(TermRender, TheCursorFollowsThePcCursorAndItsShape) {
    std::vector<std::uint8_t> grid = blank_grid();
    Renderer r(ansi16, grid);
    PcCursor overwrite{12, 9, 6, 7};
    EXPECT_EQ(shown(r.frame(grid, overwrite)), shown("\x1b[13;10H\x1b[?25h\x1b[3 q"));
    PcCursor moved{12, 10, 6, 7};
    EXPECT_EQ(shown(r.frame(grid, moved)), shown("\x1b[C"));
    PcCursor insert{12, 10, 4, 7};
    EXPECT_EQ(shown(r.frame(grid, insert)), shown("\x1b[?25h\x1b[1 q"));
    // A drawn cell moves the terminal's cursor; it goes back to the PC cursor after.
    put_cell(grid, 0, 0, 'Z', 0x07);
    EXPECT_EQ(shown(r.frame(grid, insert)), shown("\x1b[HZ\x1b[13;11H"));
    EXPECT_EQ(shown(r.frame(grid, hidden_cursor)), shown("\x1b[?25l"));
}

// In a larger terminal every absolute position is moved by the origin; moves along a row are
// relative and stay as they are.
TEST(TermRender, ALargerTerminalShowsTheGridInItsMiddle) {
    struct {
        // Half the spare columns and rows goes before the grid: 100 by 31 leaves 20 and 6, an
        // origin of 10 and 3, so (0, 0) is sent as 4;11. A single spare column or row rounds down
        // to none, and a terminal smaller than the grid gets no offset.
        unsigned columns, rows;
        const char* first_cell; // the move to (0,0)
        const char* changes;    // cells (12,40) and (12,44) changed, the cursor at (13,9)
    } cases[] = {
        {80, 25, "\x1b[H", "\x1b[13;41HX\x1b[3CY\x1b[14;10H"},
        {79, 24, "\x1b[H", "\x1b[13;41HX\x1b[3CY\x1b[14;10H"},
        {81, 26, "\x1b[H", "\x1b[13;41HX\x1b[3CY\x1b[14;10H"},
        {100, 31, "\x1b[4;11H", "\x1b[16;51HX\x1b[3CY\x1b[17;20H"},
        {65535, 65535, "\x1b[32756;32728H", "\x1b[32768;32768HX\x1b[3CY\x1b[32769;32737H"},
    };
    for (const auto& c : cases) {
        std::vector<std::uint8_t> grid = blank_grid();
        TermView view{};
        term_centre(&view, c.columns, c.rows);
        std::vector<char> out(term_frame_capacity);
        std::string first(out.data(),
                          term_render(&view, grid.data(), hidden_cursor, ansi16, out.data()));
        std::string size = std::to_string(c.columns) + "x" + std::to_string(c.rows);
        // Skips the colour reset and the erase, four bytes each, to reach the first move.
        EXPECT_EQ(shown(first.substr(8, std::strlen(c.first_cell))), shown(c.first_cell)) << size;
        put_cell(grid, 12, 40, 'X', 0x07);
        put_cell(grid, 12, 44, 'Y', 0x07);
        std::string bytes(out.data(),
                          term_render(&view, grid.data(), {13, 9, 6, 7}, ansi16, out.data()));
        EXPECT_EQ(shown(bytes), shown(std::string(c.changes) + "\x1b[?25h\x1b[3 q")) << size;
    }
}

TEST(TermRender, TheLinuxConsoleGetsItsOwnCursorSizes) {
    std::vector<std::uint8_t> grid = blank_grid();
    Renderer r(linux_console, grid);
    // The move is needed although the cursor was at (0, 0) before: that one was hidden, and
    // drawing the blank screen left the terminal's own cursor in the last row.
    EXPECT_EQ(shown(r.frame(grid, {0, 0, 4, 7})), shown("\x1b[H\x1b[?25h\x1b[?4c"));
    EXPECT_EQ(shown(r.frame(grid, {0, 0, 6, 7})), shown("\x1b[?25h\x1b[?2c"));
}

TEST(TermRender, CursorFormOfEachShape) {
    struct {
        std::uint8_t start, end;
        TermCursorForm form;
    } cases[] = {
        {0x20, 0x00, TermCursorForm::hidden}, {0x26, 0x07, TermCursorForm::hidden},
        {4, 7, TermCursorForm::block},        {0, 7, TermCursorForm::block},
        {6, 7, TermCursorForm::underline},    {7, 7, TermCursorForm::underline},
        {7, 0, TermCursorForm::block}, // a split cursor shows as much as a block
    };
    for (const auto& c : cases) {
        EXPECT_EQ(term_cursor_form(c.start, c.end), c.form) << int(c.start) << "-" << int(c.end);
    }
}

// --- Whole frames on a model terminal ------------------------------------------------------------

// Just enough of an ANSI terminal to replay the renderer's output: cursor positioning,
// forward moves, erase, colours, and glyphs (UTF-8 mapped back to code page 437). Anything
// else in the output fails the test.
struct ModelTerminal {
    std::vector<std::uint8_t> cells = std::vector<std::uint8_t>(pc_screen_bytes, 0);
    std::vector<int> attrs = std::vector<int>(pc_columns * pc_rows, -1);
    int row = 0, column = 0;
    int fg = 7, bg = 0;
    bool blink = false;
    TermStyle style;

    explicit ModelTerminal(TermStyle s) : style(s) {}

    // Matches the exact colour, so a rounded or mixed-up component fails instead of landing on a
    // near neighbour: 170, 85, 0 is 0xAA5500, entry 6. The 0 returned after a failure just lets
    // the replay go on.
    int rgb_to_pc(int r, int g, int b) {
        static const std::uint32_t palette[16] = {
            0x000000, 0x0000AA, 0x00AA00, 0x00AAAA, 0xAA0000, 0xAA00AA, 0xAA5500, 0xAAAAAA,
            0x555555, 0x5555FF, 0x55FF55, 0x55FFFF, 0xFF5555, 0xFF55FF, 0xFFFF55, 0xFFFFFF};
        std::uint32_t v = std::uint32_t(r << 16 | g << 8 | b);
        for (int i = 0; i < 16; ++i) {
            if (palette[i] == v) return i;
        }
        ADD_FAILURE() << "colour not in the palette: " << std::hex << v;
        return 0;
    }
    // Exchanges bits 0 and 2, since ANSI has red in bit 0 and blue in bit 2 and the PC has them
    // the other way round. ANSI 4, blue, becomes 1, and 3, yellow, becomes 6; applying it twice
    // gives the number back.
    static int swap(int i) { return (i & 2) | (i >> 2 & 1) | (i & 1) << 2; }

    void sgr(const std::vector<int>& p) {
        for (std::size_t i = 0; i < p.size(); ++i) {
            int v = p[i];
            if (v == 0)
                fg = 7, bg = 0, blink = false;
            else if (v == 5)
                blink = true;
            else if (v == 25)
                blink = false;
            else if (v >= 30 && v <= 37)
                fg = swap(v - 30);
            else if (v >= 90 && v <= 97)
                fg = 8 | swap(v - 90);
            else if (v >= 40 && v <= 47)
                bg = swap(v - 40);
            else if ((v == 38 || v == 48) && i + 4 < p.size() && p[i + 1] == 2) {
                int c = rgb_to_pc(p[i + 2], p[i + 3], p[i + 4]);
                if (v == 38)
                    fg = c;
                else
                    bg = c & 7;
                // Steps over the 2 and the three components; the loop's own step passes the 38 or
                // 48. In 38;2;255;255;255;48;2;170;0;0 the index goes from 0 to 5, the 48.
                i += 4;
            } else
                ADD_FAILURE() << "unexpected SGR " << v;
        }
    }

    // Stores the glyph at the cursor with the current colours. A failed ASSERT returns from this
    // function alone, which is also why it returns void, so feed goes on with the next bytes.
    void glyph(std::uint8_t c) {
        ASSERT_LT(row, pc_rows);
        ASSERT_LT(column, pc_columns);
        cells[(row * pc_columns + column) * 2] = c;
        // Foreground 14, background 1 and blink give 0x0E, 0x10 and 0x80, together 0x9E.
        cells[(row * pc_columns + column) * 2 + 1] =
            std::uint8_t(fg | bg << 4 | (blink ? 0x80 : 0));
        if (column < pc_columns - 1) ++column; // autowrap off
    }

    // Takes whole sequences: one that is cut off at the end of the string fails rather than
    // waiting for the next call. i moves past each sequence or glyph, and a failed ASSERT drops
    // the rest of the string.
    void feed(const std::string& s) {
        std::size_t i = 0;
        while (i < s.size()) {
            unsigned char b = s[i];
            if (b == 0x1B) {
                ASSERT_LT(i + 1, s.size());
                ASSERT_EQ(s[i + 1], '[') << "only CSI sequences are expected";
                std::size_t j = i + 2;
                bool priv = j < s.size() && s[j] == '?';
                if (priv) ++j;
                std::vector<int> params;
                // -1 means no digit seen yet, which keeps an empty parameter apart from a written
                // 0.
                int n = -1;
                while (j < s.size() &&
                       (std::isdigit(static_cast<unsigned char>(s[j])) || s[j] == ';')) {
                    if (s[j] == ';') {
                        params.push_back(n < 0 ? 0 : n);
                        n = -1;
                    } else {
                        n = (n < 0 ? 0 : n * 10) + (s[j] - '0');
                    }
                    ++j;
                }
                if (n >= 0) params.push_back(n);
                if (j < s.size() && s[j] == ' ') ++j; // DECSCUSR
                ASSERT_LT(j, s.size());
                char f = s[j];
                // Moved on here, before the branches below leave with continue; otherwise the loop
                // would read the same sequence forever.
                i = j + 1;
                if (priv) continue; // cursor visibility and modes: not part of the cells
                // A missing parameter and a written 0 both take the default, so ESC [ 5 H is row
                // 5, column 1.
                auto p = [&](std::size_t k, int dflt) {
                    return k < params.size() && params[k] ? params[k] : dflt;
                };
                if (f == 'H') {
                    row = p(0, 1) - 1;
                    column = p(1, 1) - 1;
                } else if (f == 'C') {
                    column += p(0, 1);
                } else if (f == 'm') {
                    sgr(params.empty() ? std::vector<int>{0} : params);
                } else if (f == 'J') {
                    // Clears the attributes as well, and leaves position and colours alone as a
                    // terminal does. The parameter isn't looked at, so each J counts as a full
                    // erase.
                    std::fill(cells.begin(), cells.end(), 0);
                } else if (f != 'q') {
                    ADD_FAILURE() << "unexpected final " << f;
                }
                continue;
            }
            if (style.utf8) {
                std::uint32_t cp;
                int len = utf8_decode(s.data() + i, s.size() - i, &cp);
                ASSERT_GT(len, 0) << "malformed UTF-8 at " << i;
                int c = unicode_to_cp437(cp);
                ASSERT_GE(c, 0);
                glyph(std::uint8_t(c));
                i += std::size_t(len);
            } else {
                ASSERT_GE(b, 0x20);
                ASSERT_LT(b, 0x7F);
                glyph(b);
                ++i;
            }
        }
    }
};

// The glyph that the terminal shows for a byte, back in code page 437: 0x00 and 0xFF show as
// blanks, so the model compares what is seen, not the stored byte.
std::uint8_t seen(std::uint8_t c) {
    int back = unicode_to_cp437(cp437_to_unicode(c));
    return std::uint8_t(back);
}

// Stops at the first wrong cell rather than listing up to 2000, and returns to the test, which
// goes on. The seed in the message is what makes a random failure repeatable.
void expect_model_shows(const ModelTerminal& m, const std::vector<std::uint8_t>& grid,
                        unsigned seed, int step) {
    for (int i = 0; i < pc_columns * pc_rows; ++i) {
        ASSERT_EQ(m.cells[i * 2], seen(grid[i * 2]))
            << "seed " << seed << " step " << step << " cell " << i;
        ASSERT_EQ(m.cells[i * 2 + 1], grid[i * 2 + 1])
            << "seed " << seed << " step " << step << " cell " << i;
    }
}

TEST(TermRender, IncrementalFramesReplayToTheGrid) {
    for (TermStyle style : {ansi16, truecolor}) {
        unsigned seed = std::random_device{}();
        std::mt19937 rng(seed);
        std::vector<std::uint8_t> grid(pc_screen_bytes);
        for (auto& b : grid) b = std::uint8_t(rng());
        TermView view{};
        std::vector<char> out(term_frame_capacity);
        ModelTerminal model(style);
        for (int step = 0; step < 200; ++step) {
            // Now and then the field editor's cursor is shown somewhere.
            bool visible = rng() % 2;
            PcCursor cursor{std::uint8_t(rng() % pc_rows), std::uint8_t(rng() % pc_columns),
                            std::uint8_t(visible ? 4 : 0x20), 7};
            std::size_t n = term_render(&view, grid.data(), cursor, style, out.data());
            model.feed(std::string(out.data(), n));
            expect_model_shows(model, grid, seed, step);
            // A hidden cursor isn't moved to its place, so the position is compared just when it
            // is visible.
            if (visible) {
                ASSERT_EQ(model.row, cursor.row) << "seed " << seed << " step " << step;
                ASSERT_EQ(model.column, cursor.column) << "seed " << seed << " step " << step;
            }
            // A few scattered changes, a run of them, sometimes a change back to the old cell.
            int changes = int(rng() % 40);
            for (int k = 0; k < changes; ++k) {
                int at = int(rng() % (pc_columns * pc_rows));
                grid[at * 2] = std::uint8_t(rng());
                if (rng() % 3 == 0) grid[at * 2 + 1] = std::uint8_t(rng());
            }
            if (step % 50 == 49) view.valid = false; // as after a resize
        }
    }
}

TEST(TermRender, TheWorstFrameFitsItsCapacity) {
    // Every cell a different colour from its neighbour, blinking on and off, with three-byte
    // glyphs, after an unknown screen: the longest frame there is.
    std::vector<std::uint8_t> grid(pc_screen_bytes);
    for (int i = 0; i < pc_columns * pc_rows; ++i) {
        grid[i * 2] = 0xDB;
        grid[i * 2 + 1] = std::uint8_t(i % 2 ? 0xF0 : 0x7F);
    }
    TermView view{};
    // The 64 extra bytes hold a known value. term_render isn't told the buffer's size, so a write
    // shortly past the capacity lands there and is found below instead of corrupting memory.
    std::vector<char> out(term_frame_capacity + 64, '\x55');
    std::size_t n = term_render(&view, grid.data(), {24, 79, 0, 7}, truecolor, out.data());
    EXPECT_LE(n, term_frame_capacity);
    for (std::size_t i = term_frame_capacity; i < out.size(); ++i) ASSERT_EQ(out[i], '\x55');
}

TEST(TermRender, LeavingUndoesEveryModeThatEnteringSets) {
    // The private modes entering changes, and the setting that leaving must bring back.
    const struct {
        const char* entered;
        const char* restored;
    } modes[] = {
        {"\x1b[?1049h", "\x1b[?1049l"}, {"\x1b[?7l", "\x1b[?7h"}, {"\x1b[?25l", "\x1b[?25h"}};
    std::string enter = term_enter_sequence();
    for (TermStyle style : {ansi16, linux_console}) {
        std::string leave = term_leave_sequence(style);
        for (const auto& m : modes) {
            EXPECT_NE(enter.find(m.entered), std::string::npos) << shown(m.entered);
            EXPECT_NE(leave.find(m.restored), std::string::npos) << shown(m.restored);
        }
        // Colours are reset first and the user's screen comes back last.
        EXPECT_EQ(leave.rfind("\x1b[0m", 0), 0u);
        EXPECT_EQ(leave.substr(leave.size() - 8), "\x1b[?1049l");
    }
}

// Every byte has a glyph, and no glyph holds a byte that a terminal acts on: the console shows
// texts through these, so an ESC or a BEL in a text must arrive as a picture.
TEST(TermRender, EveryByteIsAGlyphThatCannotSteerTheTerminal) {
    for (TermStyle style : {ansi16, ascii}) {
        SCOPED_TRACE(style.utf8 ? "UTF-8" : "ASCII");
        for (int byte = 0; byte < 256; ++byte) {
            SCOPED_TRACE(byte);
            char out[cp437_utf8_max] = {};
            std::size_t n = term_glyph(std::uint8_t(byte), style, out);
            ASSERT_GE(n, 1u);
            ASSERT_LE(n, std::size_t(cp437_utf8_max));
            for (std::size_t i = 0; i < n; ++i) {
                auto b = static_cast<unsigned char>(out[i]);
                EXPECT_TRUE(b >= 0x20 && b != 0x7F) << "byte " << int(b) << " of the glyph";
                if (!style.utf8) {
                    EXPECT_LT(b, 0x7F);
                }
            }
            if (style.utf8) {
                std::uint32_t code_point = 0;
                // Using up all n bytes proves that the glyph is one code point with nothing behind
                // it.
                EXPECT_EQ(utf8_decode(out, n, &code_point), int(n));
                EXPECT_EQ(code_point, cp437_to_unicode(std::uint8_t(byte)));
            }
        }
    }
    // The bytes of the texts' faults, in both forms.
    const struct {
        std::uint8_t byte;
        const char* utf8;
        char ascii;
    } cases[] = {{0x1B, "\u2190", '<'}, {0x07, "\u2022", '*'}, {0xE1, "\u00DF", 'B'},
                 {0x81, "\u00FC", 'u'}, {0xAB, "\u00BD", '2'}, {0x0D, "\u266A", 'd'}};
    for (const auto& c : cases) {
        char out[cp437_utf8_max + 1] = {};
        // The zero is stored after the call has written the glyph, at the index it returns, which
        // is one place behind the last byte. The extra element of out leaves room for it.
        out[term_glyph(c.byte, ansi16, out)] = 0;
        EXPECT_STREQ(out, c.utf8);
        EXPECT_EQ(term_glyph(c.byte, ascii, out), 1u);
        EXPECT_EQ(out[0], c.ascii);
    }
}

// The terminal style from the environment, which the stub and the preview both read: which
// variable decides, and which values count.
TEST(TermRender, TheStyleFollowsTheEnvironment) {
    const char* const names[] = {"COLORTERM", "LC_ALL", "LC_CTYPE", "LANG", "TERM"};
    struct {
        const char* what;
        // Shorter lists leave the rest as nullptr, so {"truecolor"} sets COLORTERM and unsets the
        // other four.
        const char* values[5]; // in the order of names; nullptr: unset
        bool truecolor, utf8, linux_vt, dumb;
    } cases[] = {
        {"nothing set", {}, false, false, false, false},
        {"truecolor", {"truecolor"}, true, false, false, false},
        {"24bit", {"24bit"}, true, false, false, false},
        {"another COLORTERM value", {"yes"}, false, false, false, false},
        {"a UTF-8 LANG", {nullptr, nullptr, nullptr, "en_US.UTF-8"}, false, true, false, false},
        {"utf8 in lower case",
         {nullptr, nullptr, nullptr, "de_DE.utf8"},
         false,
         true,
         false,
         false},
        {"UTF-8 before a modifier",
         {nullptr, nullptr, nullptr, "sr_RS.UTF-8@latin"},
         false,
         true,
         false,
         false},
        {"UTF-16 is not UTF-8",
         {nullptr, nullptr, nullptr, "x.UTF-16"},
         false,
         false,
         false,
         false},
        {"a name that ends in utf",
         {nullptr, nullptr, nullptr, "x.utf"},
         false,
         false,
         false,
         false},
        {"a LANG without UTF-8", {nullptr, nullptr, nullptr, "C"}, false, false, false, false},
        {"LC_ALL before LANG", {nullptr, "C", nullptr, "C.UTF-8"}, false, false, false, false},
        {"LC_CTYPE before LANG",
         {nullptr, nullptr, "POSIX", "C.UTF-8"},
         false,
         false,
         false,
         false},
        {"an empty LC_ALL passes on", {nullptr, "", "C.UTF-8", "C"}, false, true, false, false},
        {"the Linux console",
         {nullptr, nullptr, nullptr, nullptr, "linux"},
         false,
         false,
         true,
         false},
        {"another TERM",
         {nullptr, nullptr, nullptr, nullptr, "linux-16color"},
         false,
         false,
         false,
         false},
        {"a dumb terminal",
         {nullptr, nullptr, nullptr, nullptr, "dumb"},
         false,
         false,
         false,
         true},
    };
    std::string saved[5];
    bool was_set[5];
    for (int i = 0; i < 5; ++i) {
        const char* v = std::getenv(names[i]);
        // Kept apart from the value, because a variable that is set but empty must come back as
        // empty, not unset.
        was_set[i] = v != nullptr;
        saved[i] = v ? v : "";
    }
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        for (int i = 0; i < 5; ++i) {
            // All five are set or removed for each case, so neither the caller's environment nor
            // the case before shows through.
            if (c.values[i])
                setenv(names[i], c.values[i], 1);
            else
                unsetenv(names[i]);
        }
        TermStyle style = term_style_from_environment();
        // EXPECT rather than ASSERT: a failed check must not leave the test before the environment
        // is put back.
        EXPECT_EQ(style.truecolor, c.truecolor);
        EXPECT_EQ(style.utf8, c.utf8);
        EXPECT_EQ(style.linux_vt, c.linux_vt);
        EXPECT_EQ(style.dumb, c.dumb);
    }
    for (int i = 0; i < 5; ++i) {
        if (was_set[i])
            setenv(names[i], saved[i].c_str(), 1);
        else
            unsetenv(names[i]);
    }
}

} // namespace
