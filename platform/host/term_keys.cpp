// The terminal key decoder.
//
// Terminals send a keystroke as one of four shapes, and the decoder tells them apart by the
// first bytes:
//   a plain byte      ASCII characters and Ctrl combinations: one table lookup gives the PC pair;
//   ESC alone         the Esc key, known only because nothing follows within a short time;
//   ESC + one byte    Alt with that key (the meta-sends-escape convention of every terminal);
//   ESC [ ... final   CSI sequences (xterm, VT220, rxvt, the Linux console, tmux, screen):
//   ESC O ... final   SS3 sequences (application cursor keys, F1-F4, the keypad).
// A CSI sequence carries the key either in its final byte (arrows, Home, End, F1-F4) or as its
// first number before "~" (Ins, Del, PgUp, PgDn, F5-F12, and VT220 Home/End); a second number
// is the xterm modifier (1 + shift 1, alt 2, ctrl 4). rxvt instead ends with "^" for Ctrl, "$"
// for Shift and "@" for both. Every such key ends in a small table of PC scan codes with its
// Shift, Ctrl and Alt forms; a key the PC has no code for simply keeps its plain code.
// Everything else is UTF-8 text, kept only where code page 437 has the character.
#include "platform/host/term_keys.h"

#include "platform/cp437.h"

namespace {

constexpr std::uint8_t esc = 0x1B;

// --- Plain bytes -------------------------------------------------------------------------------

// The scan code of the key that types each printable ASCII character, shifted or not.
constexpr std::uint8_t printable_scan(std::uint8_t c) {
    constexpr char rows[][14] = {"1234567890-=", "qwertyuiop[]", "asdfghjkl;'`", "\\zxcvbnm,./"};
    constexpr char shifted[][14] = {"!@#$%^&*()_+", "QWERTYUIOP{}", "ASDFGHJKL:\"~", "|ZXCVBNM<>?"};
    constexpr std::uint8_t first_scan[] = {0x02, 0x10, 0x1E, 0x2B};
    if (c == ' ') return 0x39;
    for (int r = 0; r < 4; ++r) {
        for (int i = 0; rows[r][i]; ++i) {
            if (rows[r][i] == c || shifted[r][i] == c) return std::uint8_t(first_scan[r] + i);
        }
    }
    return 0;
}

// The PC pair for every byte below 0x80 sent on its own.
constexpr std::uint16_t plain_key(std::uint8_t c) {
    switch (c) {
    case 0x00:
        return 0x0300; // Ctrl-@ (Ctrl-2): no character code
    case 0x08:
        return 0x0E08; // Backspace as ^H
    case 0x09:
        return 0x0F09; // Tab
    case 0x0D:
        return 0x1C0D; // Enter
    case 0x1B:
        return 0x011B; // Esc
    case 0x1C:
        return 0x2B1C; // Ctrl-backslash
    case 0x1D:
        return 0x1B1D; // Ctrl-]
    case 0x1E:
        return 0x071E; // Ctrl-^ (Ctrl-6)
    case 0x1F:
        return 0x0C1F; // Ctrl-_ (Ctrl-minus)
    case 0x7F:
        return 0x0E08; // Backspace as DEL: the PC sends 8 either way
    default:
        break;
    }
    if (c < 0x20) return std::uint16_t(printable_scan(std::uint8_t(c + 0x60)) << 8 | c);
    return std::uint16_t(printable_scan(c) << 8 | c);
}

// Only the scan codes are kept, a byte each: every pair's character code is the byte itself, but
// DEL's, which is Backspace's 8.
struct PlainScans {
    std::uint8_t scans[128];
};

constexpr std::uint8_t plain_character(std::uint8_t c) {
    return c == 0x7F ? 0x08 : c;
}

constexpr PlainScans make_plain_scans() {
    PlainScans t{};
    for (int c = 0; c < 128; ++c) t.scans[c] = std::uint8_t(plain_key(std::uint8_t(c)) >> 8);
    return t;
}

constexpr PlainScans plain_scans = make_plain_scans();

constexpr std::uint16_t plain_pair(std::uint8_t c) {
    return std::uint16_t(plain_scans.scans[c] << 8 | plain_character(c));
}

constexpr bool pairs_kept_whole() {
    for (int c = 0; c < 128; ++c)
        if (plain_pair(std::uint8_t(c)) != plain_key(std::uint8_t(c))) return false;
    return true;
}
static_assert(pairs_kept_whole(), "each pair is its scan code and plain_character");
static_assert(plain_pair(0x61) == 0x1E61 && plain_pair(0x4D) == 0x324D, "a, M");
static_assert(plain_pair(3) == 0x2E03, "Ctrl-C is a key with C's scan code");

// Alt with a key: no character code, and the key's scan code, except the digit row, whose Alt
// forms have codes of their own on the PC.
constexpr std::uint16_t alt_key(std::uint8_t c) {
    if (c >= '1' && c <= '9') return std::uint16_t((0x78 + c - '1') << 8);
    if (c == '0') return 0x8100;
    if (c == '-') return 0x8200;
    if (c == '=') return 0x8300;
    if (c == 0x09) return 0xA500;
    return std::uint16_t(plain_scans.scans[c] << 8);
}

// --- Named keys --------------------------------------------------------------------------------

enum class Named : std::uint8_t {
    up,
    down,
    left,
    right,
    home,
    end,
    page_up,
    page_down,
    insert,
    del,
    f1,
    f2,
    f3,
    f4,
    f5,
    f6,
    f7,
    f8,
    f9,
    f10,
    f11,
    f12,
    count
};

// Scan codes with no modifier, with Shift, with Ctrl, with Alt.
struct NamedScans {
    std::uint8_t plain, shift, ctrl, alt;
};

constexpr NamedScans named_scans[] = {
    {0x48, 0x48, 0x8D, 0x98}, // up
    {0x50, 0x50, 0x91, 0xA0}, // down
    {0x4B, 0x4B, 0x73, 0x9B}, // left
    {0x4D, 0x4D, 0x74, 0x9D}, // right
    {0x47, 0x47, 0x77, 0x97}, // home
    {0x4F, 0x4F, 0x75, 0x9F}, // end
    {0x49, 0x49, 0x84, 0x99}, // page up
    {0x51, 0x51, 0x76, 0xA1}, // page down
    {0x52, 0x52, 0x92, 0xA2}, // insert
    {0x53, 0x53, 0x93, 0xA3}, // delete
    {0x3B, 0x54, 0x5E, 0x68}, {0x3C, 0x55, 0x5F, 0x69}, {0x3D, 0x56, 0x60, 0x6A},
    {0x3E, 0x57, 0x61, 0x6B}, {0x3F, 0x58, 0x62, 0x6C}, {0x40, 0x59, 0x63, 0x6D},
    {0x41, 0x5A, 0x64, 0x6E}, {0x42, 0x5B, 0x65, 0x6F}, {0x43, 0x5C, 0x66, 0x70},
    {0x44, 0x5D, 0x67, 0x71}, {0x85, 0x87, 0x89, 0x8B}, {0x86, 0x88, 0x8A, 0x8C},
};
static_assert(sizeof named_scans / sizeof named_scans[0] == std::size_t(Named::count));

// xterm's modifier parameter: 1 + (shift 1 | alt 2 | ctrl 4 | meta 8); 0 or 1 means none.
constexpr int mod_shift = 1, mod_alt = 2, mod_ctrl = 4;

// What the stub keeps of the list: the rows before F1 as they are; the function keys' codes are
// counted, F1-F10 from F1's in each column and F11-F12 from 0x85, two apart a column.
enum Column { by_plain, by_shift, by_ctrl, by_alt };
constexpr int listed_rows = int(Named::f1);

struct CursorScans {
    std::uint8_t scans[listed_rows][4];
};

constexpr std::uint8_t column_scan(const NamedScans& s, int column) {
    return column == by_plain   ? s.plain
           : column == by_shift ? s.shift
           : column == by_ctrl  ? s.ctrl
                                : s.alt;
}

constexpr CursorScans make_cursor_scans() {
    CursorScans t{};
    for (int k = 0; k < listed_rows; ++k)
        for (int column = by_plain; column <= by_alt; ++column)
            t.scans[k][column] = column_scan(named_scans[k], column);
    return t;
}

constexpr CursorScans cursor_scans = make_cursor_scans();
constexpr std::uint8_t f1_scans[] = {0x3B, 0x54, 0x5E, 0x68};

constexpr std::uint8_t named_scan(Named k, int column) {
    int n = int(k) - int(Named::f1);
    if (n < 0) return cursor_scans.scans[int(k)][column];
    if (k <= Named::f10) return std::uint8_t(f1_scans[column] + n);
    return std::uint8_t(0x85 + 2 * column + n - 10);
}

constexpr bool scans_counted() {
    for (int k = 0; k < int(Named::count); ++k)
        for (int column = by_plain; column <= by_alt; ++column)
            if (named_scan(Named(k), column) != column_scan(named_scans[k], column)) return false;
    return true;
}
static_assert(scans_counted(), "named_scan gives the list");

std::uint16_t named_key(Named k, int modifier) {
    int bits = modifier > 1 ? modifier - 1 : 0;
    int column = bits & mod_ctrl    ? by_ctrl
                 : bits & mod_alt   ? by_alt
                 : bits & mod_shift ? by_shift
                                    : by_plain;
    return std::uint16_t(named_scan(k, column) << 8);
}

// The key named by a final byte: the cursor keys of CSI and SS3, and F1-F4 of SS3 (and of
// xterm's CSI 1;m P forms). A table rather than a switch: the static stub is small.
bool final_named(std::uint8_t f, Named* out) {
    static constexpr char finals[] = "ABCDHFPQRS";
    static constexpr Named keys[] = {Named::up,   Named::down, Named::right, Named::left,
                                     Named::home, Named::end,  Named::f1,    Named::f2,
                                     Named::f3,   Named::f4};
    static_assert(sizeof keys == sizeof finals - 1, "one key per final byte");
    for (std::size_t i = 0; i < sizeof keys; ++i) {
        if (std::uint8_t(finals[i]) == f) {
            *out = keys[i];
            return true;
        }
    }
    return false;
}

// The keys of the "~" sequences' numbers (VT220, rxvt, the Linux console, tmux, screen). rxvt
// sends Shift-F3 to Shift-F10 as F13-F20 (25-34); 23 and 24 are always taken as F11/F12.
struct TildeEntry {
    std::uint8_t number;
    Named key;
    bool shifted;
};

constexpr TildeEntry tilde_entries[] = {
    {1, Named::home, false}, {2, Named::insert, false},  {3, Named::del, false},
    {4, Named::end, false},  {5, Named::page_up, false}, {6, Named::page_down, false},
    {7, Named::home, false}, {8, Named::end, false},     {11, Named::f1, false},
    {12, Named::f2, false},  {13, Named::f3, false},     {14, Named::f4, false},
    {15, Named::f5, false},  {17, Named::f6, false},     {18, Named::f7, false},
    {19, Named::f8, false},  {20, Named::f9, false},     {21, Named::f10, false},
    {23, Named::f11, false}, {24, Named::f12, false},    {25, Named::f3, true},
    {26, Named::f4, true},   {28, Named::f5, true},      {29, Named::f6, true},
    {31, Named::f7, true},   {32, Named::f8, true},      {33, Named::f9, true},
    {34, Named::f10, true},
};

// What the stub keeps of them: a byte for every number up to the last, the key + 1 (0: none)
// with tilde_shifted for the shifted forms. Smaller than the list, and found without a search.
constexpr int tilde_numbers = 35;
constexpr std::uint8_t tilde_shifted = 0x80;

struct TildeTable {
    std::uint8_t keys[tilde_numbers];
};

constexpr TildeTable make_tilde_table() {
    TildeTable t{};
    for (const TildeEntry& e : tilde_entries)
        t.keys[e.number] = std::uint8_t((int(e.key) + 1) | (e.shifted ? tilde_shifted : 0));
    return t;
}

constexpr TildeTable tilde_table = make_tilde_table();
static_assert(int(Named::count) < tilde_shifted, "a key and the shifted bit fit a byte");

bool tilde_named(int number, Named* out, int* modifier) {
    if (unsigned(number) >= unsigned(tilde_numbers) || tilde_table.keys[number] == 0) return false;
    std::uint8_t entry = tilde_table.keys[number];
    *out = Named((entry & ~tilde_shifted) - 1);
    if ((entry & tilde_shifted) && *modifier <= 1) *modifier = 1 + mod_shift;
    return true;
}

TermKey key_of(std::size_t length, std::uint16_t key) {
    return {TermKeyStatus::key, std::uint8_t(length), key};
}
TermKey unknown_of(std::size_t length) {
    return {TermKeyStatus::unknown, std::uint8_t(length), 0};
}
constexpr TermKey need_more{TermKeyStatus::need_more, 0, 0};

// --- Escape sequences --------------------------------------------------------------------------

// A sequence cut short by the timeout: its Esc and the byte after it were Alt with that byte
// (Alt-[ and Alt-O send exactly the openers of CSI and SS3); the rest is decoded afresh.
TermKey unfinished(const std::uint8_t* bytes, std::size_t count) {
    if (count < 2) return key_of(1, plain_pair(esc));
    return key_of(2, alt_key(bytes[1]));
}

// Reads a decimal number at bytes[*at]; 0 when there are no digits.
int read_number(const std::uint8_t* bytes, std::size_t count, std::size_t* at) {
    int n = 0;
    while (*at < count && bytes[*at] >= '0' && bytes[*at] <= '9') {
        if (n < 10000) n = n * 10 + (bytes[*at] - '0');
        ++*at;
    }
    return n;
}

// rxvt's lower-case finals a-d: the cursor keys with Shift (CSI) or Ctrl (SS3).
constexpr Named rxvt_arrows[] = {Named::up, Named::down, Named::right, Named::left};

// The keypad in application mode (SS3 j-y, M): the characters with the keypad's scan codes.
bool keypad_key(std::uint8_t f, std::uint16_t* key) {
    static constexpr char chars[] = "*+,-./0123456789";
    static constexpr std::uint8_t scans[] = {0x37, 0x4E, 0x33, 0x4A, 0x53, 0x35, 0x52, 0x4F,
                                             0x50, 0x51, 0x4B, 0x4C, 0x4D, 0x47, 0x48, 0x49};
    static_assert(sizeof scans == sizeof chars - 1);
    if (f == 'M') {
        *key = 0x1C0D;
        return true;
    }
    if (f < 'j' || f > 'y') return false;
    int i = f - 'j';
    *key = std::uint16_t(scans[i] << 8 | std::uint8_t(chars[i]));
    return true;
}

// ESC O [modifier] final.
TermKey decode_ss3(const std::uint8_t* bytes, std::size_t count, TermKeyOptions options) {
    std::size_t at = 2;
    int modifier = read_number(bytes, count, &at);
    if (at >= count) return options.at_end ? unfinished(bytes, count) : need_more;
    std::uint8_t f = bytes[at];
    Named k;
    std::uint16_t key;
    if (final_named(f, &k)) return key_of(at + 1, named_key(k, modifier));
    if (f >= 'a' && f <= 'd' && at == 2) { // rxvt: Ctrl with the cursor keys
        return key_of(3, named_key(rxvt_arrows[f - 'a'], 1 + mod_ctrl));
    }
    if (at == 2 && keypad_key(f, &key)) return key_of(3, key);
    if (at == 2) return key_of(2, alt_key('O')); // Alt-O, followed by an ordinary key
    return unknown_of(at + 1);
}

// Byte classes of ECMA-48 control sequences.
bool is_parameter(std::uint8_t b) {
    return b >= 0x30 && b <= 0x3F;
}
bool is_intermediate(std::uint8_t b) {
    return b >= 0x20 && b <= 0x2F;
}
bool is_final(std::uint8_t b) {
    return b >= 0x40 && b <= 0x7E;
}

// A CSI sequence that is not a key (a private report, a mouse or focus event the terminal sends
// on its own): its length, or 0 while it is unfinished.
std::size_t skip_csi(const std::uint8_t* bytes, std::size_t count, std::size_t at) {
    while (at < count && is_parameter(bytes[at])) ++at;
    while (at < count && is_intermediate(bytes[at])) ++at;
    if (at >= count) return 0;
    return at + 1;
}

// ESC [ number [; modifier] final, and the Linux console's ESC [ [ A-E for F1-F5.
TermKey decode_csi(const std::uint8_t* bytes, std::size_t count, TermKeyOptions options) {
    if (count < 3) return options.at_end ? unfinished(bytes, count) : need_more;
    if (bytes[2] == '[') {
        if (count < 4) return options.at_end ? unfinished(bytes, count) : need_more;
        std::uint8_t f = bytes[3];
        if (f >= 'A' && f <= 'E') return key_of(4, named_key(Named(int(Named::f1) + f - 'A'), 1));
        return unknown_of(4);
    }
    std::size_t at = 2;
    bool private_form = bytes[2] >= 0x3C && bytes[2] <= 0x3F; // < = > ?
    if (!private_form) {
        int number = read_number(bytes, count, &at);
        int modifier = 1;
        if (at < count && bytes[at] == ';') {
            ++at;
            modifier = read_number(bytes, count, &at);
        }
        if (at >= count) {
            if (count >= term_key_longest) return unknown_of(count);
            return options.at_end ? unfinished(bytes, count) : need_more;
        }
        std::uint8_t f = bytes[at];
        std::size_t length = at + 1;
        Named k;
        switch (f) {
        case '~':
            break;
        case '^':
            modifier = 1 + mod_ctrl;
            break;
        case '$':
            modifier = 1 + mod_shift;
            break;
        case '@':
            modifier = 1 + mod_ctrl + mod_shift;
            break;
        case 'Z':
            return key_of(length, 0x0F00); // Shift-Tab
        case 'a':
        case 'b':
        case 'c':
        case 'd': // rxvt: Shift with the cursor keys
            return key_of(length, named_key(rxvt_arrows[f - 'a'], 1 + mod_shift));
        default:
            if (final_named(f, &k)) return key_of(length, named_key(k, modifier));
            if (is_final(f)) return unknown_of(length);
            if (is_parameter(f) || is_intermediate(f)) {
                std::size_t end = skip_csi(bytes, count, at);
                if (end) return unknown_of(end);
                if (count >= term_key_longest) return unknown_of(count);
                return options.at_end ? unknown_of(count) : need_more;
            }
            return unknown_of(at); // a control byte broke the sequence off
        }
        if (tilde_named(number, &k, &modifier)) return key_of(length, named_key(k, modifier));
        return unknown_of(length);
    }
    std::size_t end = skip_csi(bytes, count, at);
    if (end) return unknown_of(end);
    if (count >= term_key_longest) return unknown_of(count);
    return options.at_end ? unknown_of(count) : need_more;
}

// Not inlined into term_decode_key: the stub is 32 bytes smaller so.
__attribute__((noinline)) TermKey decode_escape(const std::uint8_t* bytes, std::size_t count,
                                                TermKeyOptions options) {
    if (count == 1) return options.at_end ? key_of(1, plain_pair(esc)) : need_more;
    std::uint8_t second = bytes[1];
    if (second == '[') return decode_csi(bytes, count, options);
    if (second == 'O') return decode_ss3(bytes, count, options);
    if (second < 0x80 && second != esc) return key_of(2, alt_key(second));
    // ESC ESC, or ESC before a non-ASCII character: the Esc key stands alone.
    return key_of(1, plain_pair(esc));
}

// --- Text --------------------------------------------------------------------------------------

std::uint16_t text_key(std::uint32_t code_point) {
    int c = unicode_to_cp437(code_point);
    return c > 0 ? std::uint16_t(c) : 0;
}

TermKey decode_utf8(const std::uint8_t* bytes, std::size_t count, TermKeyOptions options) {
    std::uint8_t lead = bytes[0];
    std::size_t length = lead >= 0xF0 ? 4 : lead >= 0xE0 ? 3 : 2;
    if (lead < 0xC2 || lead > 0xF4) return unknown_of(1);
    std::uint32_t cp = lead & (0x7F >> length);
    for (std::size_t i = 1; i < length; ++i) {
        if (i >= count) return options.at_end ? unknown_of(i) : need_more;
        if ((bytes[i] & 0xC0) != 0x80) return unknown_of(i);
        cp = cp << 6 | (bytes[i] & 0x3F);
    }
    constexpr std::uint32_t least[] = {0, 0, 0x80, 0x800, 0x10000};
    if (cp < least[length] || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) {
        return unknown_of(length);
    }
    std::uint16_t key = text_key(cp);
    return key ? key_of(length, key) : unknown_of(length);
}

} // namespace

TermKey term_decode_key(const std::uint8_t* bytes, std::size_t count, TermKeyOptions options) {
    if (count == 0) return need_more;
    std::uint8_t b = bytes[0];
    if (b == esc) {
        TermKey k = decode_escape(bytes, count, options);
        // However a sequence goes on, the decoder never waits for more than it can hold.
        if (k.status == TermKeyStatus::need_more && count >= term_key_longest) {
            return unknown_of(count);
        }
        return k;
    }
    if (b < 0x80) return key_of(1, plain_pair(b));
    if (!options.utf8) {
        std::uint16_t key = text_key(b); // Latin-1: the byte is its own code point
        return key ? key_of(1, key) : unknown_of(1);
    }
    return decode_utf8(bytes, count, options);
}
