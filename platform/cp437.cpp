// Code page 437 tables: the glyphs outside ASCII as code points, and the ASCII look-alikes.
#include "platform/cp437.h"

namespace {

// clang-format off
// The glyphs of 0x00-0x1F; 0x20-0x7E are ASCII itself.
constexpr std::uint16_t low_glyphs[32] = {
    0x0020, 0x263A, 0x263B, 0x2665, 0x2666, 0x2663, 0x2660, 0x2022, // 0x00
    0x25D8, 0x25CB, 0x25D9, 0x2642, 0x2640, 0x266A, 0x266B, 0x263C,
    0x25BA, 0x25C4, 0x2195, 0x203C, 0x00B6, 0x00A7, 0x25AC, 0x21A8, // 0x10
    0x2191, 0x2193, 0x2192, 0x2190, 0x221F, 0x2194, 0x25B2, 0x25BC,
};

// The glyphs of 0x80-0xFF.
constexpr std::uint16_t high_glyphs[128] = {
    0x00C7, 0x00FC, 0x00E9, 0x00E2, 0x00E4, 0x00E0, 0x00E5, 0x00E7, // 0x80
    0x00EA, 0x00EB, 0x00E8, 0x00EF, 0x00EE, 0x00EC, 0x00C4, 0x00C5,
    0x00C9, 0x00E6, 0x00C6, 0x00F4, 0x00F6, 0x00F2, 0x00FB, 0x00F9, // 0x90
    0x00FF, 0x00D6, 0x00DC, 0x00A2, 0x00A3, 0x00A5, 0x20A7, 0x0192,
    0x00E1, 0x00ED, 0x00F3, 0x00FA, 0x00F1, 0x00D1, 0x00AA, 0x00BA, // 0xA0
    0x00BF, 0x2310, 0x00AC, 0x00BD, 0x00BC, 0x00A1, 0x00AB, 0x00BB,
    0x2591, 0x2592, 0x2593, 0x2502, 0x2524, 0x2561, 0x2562, 0x2556, // 0xB0
    0x2555, 0x2563, 0x2551, 0x2557, 0x255D, 0x255C, 0x255B, 0x2510,
    0x2514, 0x2534, 0x252C, 0x251C, 0x2500, 0x253C, 0x255E, 0x255F, // 0xC0
    0x255A, 0x2554, 0x2569, 0x2566, 0x2560, 0x2550, 0x256C, 0x2567,
    0x2568, 0x2564, 0x2565, 0x2559, 0x2558, 0x2552, 0x2553, 0x256B, // 0xD0
    0x256A, 0x2518, 0x250C, 0x2588, 0x2584, 0x258C, 0x2590, 0x2580,
    0x03B1, 0x00DF, 0x0393, 0x03C0, 0x03A3, 0x03C3, 0x00B5, 0x03C4, // 0xE0
    0x03A6, 0x0398, 0x03A9, 0x03B4, 0x221E, 0x03C6, 0x03B5, 0x2229,
    0x2261, 0x00B1, 0x2265, 0x2264, 0x2320, 0x2321, 0x00F7, 0x2248, // 0xF0
    0x00B0, 0x2219, 0x00B7, 0x221A, 0x207F, 0x00B2, 0x25A0, 0x00A0,
};

// Look-alikes of 0x00-0x1F (the first line), of 0x7F (alone) and of 0x80-0xFF (32 bytes a
// line); 0x20-0x7E are ASCII themselves, and a table of them cost the stub 95 bytes.
constexpr char ascii_looks[162] =
    " oov*****oomfdd*><|!PS-|^v><L-^v"
    "^"
    "CueaaaaceeeiiiAAEaAooouuyOUcLYPf"
    "aiounNao?--24!<>.:#|++++++|+++++"
    "++++-++++++++=+++++++++++++#####"
    "aBGpSsutFTOd8fen=+><()/~o..vn2# ";
// clang-format on

constexpr int looks_high_from = 0x20; // where 0x7F's look-alike stands, after those of 0x00-0x1F

constexpr std::uint16_t house = 0x2302; // 0x7F

// A byte outside 0x20-0x7E as its place in the tables kept: 0x00-0x1F, 0x7F, then 0x80-0xFF.
constexpr unsigned outside_ascii_index(std::uint8_t byte) {
    return byte < 0x20 ? byte : byte - 0x7Fu + looks_high_from;
}

constexpr int outside_ascii_count = 32 + 1 + 128;
static_assert(sizeof ascii_looks == outside_ascii_count + 1, "a look-alike for each, and the zero");

constexpr std::uint16_t listed_glyph(int i) {
    return i < 32 ? low_glyphs[i] : i == 32 ? house : high_glyphs[i - 33];
}

// What the program keeps of the glyphs: each as its code point's low byte, and, four bits a
// glyph, which of the few pages (high bytes) it lies in; made from the lists above at compile
// time, some 70 bytes fewer than the lists.
constexpr std::uint8_t glyph_pages[] = {0x00, 0x01, 0x03, 0x20, 0x21, 0x22, 0x23, 0x25, 0x26};

struct GlyphTable {
    std::uint8_t low[outside_ascii_count];
    std::uint8_t page[(outside_ascii_count + 1) / 2]; // an even glyph's in the low four bits
};

constexpr int page_number(std::uint16_t glyph) {
    for (int p = 0; p < int(sizeof glyph_pages); ++p)
        if (glyph_pages[p] == glyph >> 8) return p;
    return 16; // no page: fails the check below
}

constexpr GlyphTable make_glyph_table() {
    GlyphTable t{};
    for (int i = 0; i < outside_ascii_count; ++i) {
        t.low[i] = std::uint8_t(listed_glyph(i));
        t.page[i / 2] |= std::uint8_t(page_number(listed_glyph(i)) << i % 2 * 4);
    }
    return t;
}

constexpr GlyphTable glyph_table = make_glyph_table();

constexpr std::uint32_t glyph_at(unsigned i) {
    unsigned page = glyph_table.page[i / 2] >> i % 2 * 4 & 15;
    return std::uint32_t(glyph_pages[page]) << 8 | glyph_table.low[i];
}

// Every glyph comes back as listed, and none is listed twice, so that the reverse search may go
// in any order.
constexpr bool glyphs_kept() {
    for (int i = 0; i < outside_ascii_count; ++i) {
        if (glyph_at(unsigned(i)) != listed_glyph(i)) return false;
        for (int j = 0; j < i; ++j)
            if (listed_glyph(j) == listed_glyph(i)) return false;
    }
    return true;
}
static_assert(glyphs_kept(), "each glyph is its low byte on its page, and listed once");

// The continuation bytes from the last one back, six bits each, then the lead byte with the
// length's marker: one loop for the three longer forms keeps the static stub small.
int encode_into(std::uint32_t c, char* out) {
    if (c < 0x80) {
        out[0] = static_cast<char>(c);
        return 1;
    }
    if ((c >= 0xD800 && c <= 0xDFFF) || c > 0x10FFFF) return 0;
    int length = c < 0x800 ? 2 : c < 0x10000 ? 3 : 4;
    for (int i = length - 1; i > 0; --i, c >>= 6) out[i] = static_cast<char>(0x80 | (c & 0x3F));
    out[0] = static_cast<char>(std::uint8_t(0xF00 >> length) | c); // 0xC0, 0xE0 or 0xF0
    return length;
}

std::uint32_t glyph_of(std::uint8_t byte) {
    if (byte >= 0x20 && byte < 0x7F) return byte;
    return glyph_at(outside_ascii_index(byte));
}

} // namespace

std::uint32_t cp437_to_unicode(std::uint8_t byte) {
    return glyph_of(byte);
}

int unicode_to_cp437(std::uint32_t code_point) {
    if (code_point == 0) return -1;
    if (code_point < 0x80) return static_cast<int>(code_point); // ASCII and control codes
    // (0x00's glyph, the space, was answered as ASCII.)
    for (unsigned i = 0; i < outside_ascii_count; ++i)
        if (glyph_at(i) == code_point) return int(i < 32 ? i : i + 0x7F - looks_high_from);
    return -1;
}

// Encoded on each call rather than kept as a 1 KiB table: the stub has little room, and every
// caller copies the bytes at once.
// Kept out of line, as three other small functions of the stub are: together 32 bytes smaller.
__attribute__((noinline)) const char* cp437_utf8(std::uint8_t byte) {
    static char bytes[cp437_utf8_max + 1];
    bytes[encode_into(glyph_of(byte), bytes)] = 0;
    return bytes;
}

char cp437_ascii(std::uint8_t byte) {
    if (byte >= 0x20 && byte < 0x7F) return static_cast<char>(byte);
    return ascii_looks[outside_ascii_index(byte)];
}

int utf8_encode(std::uint32_t code_point, char* out) {
    return encode_into(code_point, out);
}

int utf8_decode(const char* text, std::size_t length, std::uint32_t* code_point) {
    if (length == 0) return -1;
    const auto* s = reinterpret_cast<const unsigned char*>(text);
    unsigned char lead = s[0];
    if (lead < 0x80) {
        *code_point = lead;
        return 1;
    }
    int count;
    std::uint32_t value;
    std::uint32_t smallest;
    if ((lead & 0xE0) == 0xC0) {
        count = 2, value = lead & 0x1F, smallest = 0x80;
    } else if ((lead & 0xF0) == 0xE0) {
        count = 3, value = lead & 0x0F, smallest = 0x800;
    } else if ((lead & 0xF8) == 0xF0) {
        count = 4, value = lead & 0x07, smallest = 0x10000;
    } else {
        return -1;
    }
    if (length < static_cast<std::size_t>(count)) return -1;
    for (int i = 1; i < count; ++i) {
        if ((s[i] & 0xC0) != 0x80) return -1;
        value = (value << 6) | (s[i] & 0x3F);
    }
    if (value < smallest || value > 0x10FFFF || (value >= 0xD800 && value <= 0xDFFF)) return -1;
    *code_point = value;
    return count;
}

int cp437_to_utf8_text(const char* cp437, char* out, std::size_t capacity) {
    std::size_t used = 0;
    for (const char* p = cp437; *p; ++p) {
        const char* glyph = cp437_utf8(static_cast<std::uint8_t>(*p));
        for (; *glyph; ++glyph) {
            if (used + 1 >= capacity) return -1;
            out[used++] = *glyph;
        }
    }
    if (capacity == 0) return -1;
    out[used] = 0;
    return static_cast<int>(used);
}

int utf8_to_cp437_text(const char* utf8, char* out, std::size_t capacity) {
    std::size_t length = 0;
    while (utf8[length]) ++length;
    std::size_t used = 0;
    std::size_t at = 0;
    while (at < length) {
        std::uint32_t code_point;
        int taken = utf8_decode(utf8 + at, length - at, &code_point);
        if (taken < 0) return -1;
        int byte = unicode_to_cp437(code_point);
        if (byte < 0 || used + 1 >= capacity) return -1;
        out[used++] = static_cast<char>(byte);
        at += static_cast<std::size_t>(taken);
    }
    if (capacity == 0) return -1;
    out[used] = 0;
    return static_cast<int>(used);
}
