// Code page 437 tables and the UTF-8 helpers the terminal and the file names rely on.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "platform/cp437.h"

namespace {

// Checks the byte-to-glyph tables, the reverse lookup, the ASCII substitutes, the UTF-8 coder and
// the whole-text conversions built on the same mappings. The tests lean on one another's subjects:
// the decoder verifies the pre-encoded glyphs and also reads back what the encoder wrote, so a
// fault in it can fail several tests. Failure is reported differently by direction: lookups,
// decoding and text conversion return -1, while encoding a single code point returns 0.
TEST(Cp437, GlyphsOfTheControlRangeAndTheEdges) {
    struct Case {
        std::uint8_t byte;
        std::uint32_t code_point;
        const char* utf8;
    };
    const Case cases[] = {
        {0x00, 0x0020, " "},      {0x01, 0x263A, "\u263A"}, {0x0A, 0x25D9, "\u25D9"},
        {0x1B, 0x2190, "\u2190"}, {0x1F, 0x25BC, "\u25BC"}, {0x41, 0x0041, "A"},
        {0x7F, 0x2302, "\u2302"}, {0x80, 0x00C7, "\u00C7"}, {0x9E, 0x20A7, "\u20A7"},
        {0xB1, 0x2592, "\u2592"}, {0xC4, 0x2500, "\u2500"}, {0xDB, 0x2588, "\u2588"},
        {0xE1, 0x00DF, "\u00DF"}, {0xFE, 0x25A0, "\u25A0"}, {0xFF, 0x00A0, "\u00A0"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.byte);
        EXPECT_EQ(cp437_to_unicode(c.byte), c.code_point);
        EXPECT_STREQ(cp437_utf8(c.byte), c.utf8);
    }
}

TEST(Cp437, EveryByteButZeroComesBackFromItsGlyph) {
    // Zero is left out because its glyph is a plain space, U+0020, and that code point comes back
    // as byte 0x20.
    for (int byte = 1; byte < 256; ++byte) {
        SCOPED_TRACE(byte);
        EXPECT_EQ(unicode_to_cp437(cp437_to_unicode(static_cast<std::uint8_t>(byte))), byte);
        // The pre-encoded form is the glyph's own UTF-8.
        std::uint32_t decoded = 0;
        const char* utf8 = cp437_utf8(static_cast<std::uint8_t>(byte));
        // The decoder must use up the whole string, which shows that it holds one character and
        // nothing after it.
        ASSERT_EQ(utf8_decode(utf8, std::strlen(utf8), &decoded),
                  static_cast<int>(std::strlen(utf8)));
        EXPECT_EQ(decoded, cp437_to_unicode(static_cast<std::uint8_t>(byte)));
    }
}

// Control bytes can be reached from two code points: 0x0A comes from U+000A here and from its
// picture U+25D9 in the round trip above. U+0000 is refused, so a zero byte never results from it.
TEST(Cp437, ControlCodePointsMapToTheirOwnBytes) {
    EXPECT_EQ(unicode_to_cp437(0x0A), 0x0A);
    EXPECT_EQ(unicode_to_cp437(0x09), 0x09);
    EXPECT_EQ(unicode_to_cp437(0x7F), 0x7F);
    EXPECT_EQ(unicode_to_cp437(0x0000), -1);
    EXPECT_EQ(unicode_to_cp437(0x4E2D), -1); // a CJK character
    EXPECT_EQ(unicode_to_cp437(0x00C0), -1); // À is not in the page
}

TEST(Cp437, AsciiLookAlikesArePrintableAndKeepAscii) {
    for (int byte = 0; byte < 256; ++byte) {
        char look = cp437_ascii(static_cast<std::uint8_t>(byte));
        // Where char is signed, a result of 0x80 or above would be negative and fail this lower
        // bound too.
        EXPECT_GE(look, 0x20) << byte;
        EXPECT_LE(look, 0x7E) << byte;
        if (byte >= 0x20 && byte < 0x7F) {
            EXPECT_EQ(look, static_cast<char>(byte));
        }
    }
    EXPECT_EQ(cp437_ascii(0xC4), '-');
    EXPECT_EQ(cp437_ascii(0xB3), '|');
    EXPECT_EQ(cp437_ascii(0xDA), '+');
    EXPECT_EQ(cp437_ascii(0xDB), '#');
    EXPECT_EQ(cp437_ascii(0x82), 'e');
}

TEST(Utf8, DecodeAcceptsWellFormedAndRefusesTheRest) {
    struct Case {
        const char* bytes;
        int used;
        std::uint32_t code_point;
    };
    // A good sequence joins the payload bits of its bytes: E2 96 92 gives 0x2000 + 0x580 + 0x12 =
    // 0x2592. An overlong form would give one character a second spelling, as E0 80 AF would for
    // the slash, 0x2F.
    const Case cases[] = {
        {"A", 1, 0x41},
        {"\xC3\xA9", 2, 0xE9},
        {"\xE2\x96\x92", 3, 0x2592},
        {"\xF0\x9F\x98\x80", 4, 0x1F600},
        {"\xF4\x8F\xBF\xBF", 4, 0x10FFFF},
        {"\x80", -1, 0},             // a continuation byte alone
        {"\xC0\x80", -1, 0},         // overlong zero
        {"\xE0\x80\xAF", -1, 0},     // overlong slash
        {"\xED\xA0\x80", -1, 0},     // a surrogate
        {"\xF4\x90\x80\x80", -1, 0}, // above U+10FFFF
        {"\xE2\x96", -1, 0},         // cut short
        {"\xE2\x41\x92", -1, 0},     // not a continuation
        {"\xFF", -1, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.bytes);
        std::uint32_t code_point = 0;
        EXPECT_EQ(utf8_decode(c.bytes, std::strlen(c.bytes), &code_point), c.used);
        // The code point is compared only on success; nothing is required of the output after a
        // refusal.
        if (c.used > 0) {
            EXPECT_EQ(code_point, c.code_point);
        }
    }
    std::uint32_t ignored;
    EXPECT_EQ(utf8_decode("", 0, &ignored), -1);
}

TEST(Utf8, EncodeRoundTripsAndRefusesSurrogates) {
    // After 0x41, the points sit on the edges where the length changes: 0x7FF is the last of two
    // bytes, 0x800 to 0xFFFF take three, and 0x10000 to 0x10FFFF take four.
    const std::uint32_t points[] = {0x41, 0x7FF, 0x800, 0xFFFF, 0x10000, 0x10FFFF};
    for (std::uint32_t point : points) {
        char out[utf8_max];
        int length = utf8_encode(point, out);
        ASSERT_GT(length, 0) << point;
        std::uint32_t back = 0;
        // The length is passed on explicitly, so the encoder's output needs no closing zero.
        EXPECT_EQ(utf8_decode(out, static_cast<std::size_t>(length), &back), length);
        EXPECT_EQ(back, point);
    }
    char out[utf8_max];
    EXPECT_EQ(utf8_encode(0xD800, out), 0);
    EXPECT_EQ(utf8_encode(0x110000, out), 0);
}

TEST(Cp437Text, ConvertsBothWaysAndReportsWhatDoesNotFit) {
    char utf8[32];
    // The literal is split because B and E are hex digits and would otherwise be read as part of
    // the \x escape. The result counts bytes without the zero: two for the U with diaeresis and
    // three for the letters, 5 in all, against 4 on the way back.
    EXPECT_EQ(cp437_to_utf8_text("\x9A"
                                 "BER",
                                 utf8, sizeof utf8),
              5);
    EXPECT_STREQ(utf8, "\u00DC"
                       "BER");
    char back[32];
    EXPECT_EQ(utf8_to_cp437_text(utf8, back, sizeof back), 4);
    EXPECT_STREQ(back, "\x9A"
                       "BER");

    // Exactly full (text and zero) fits; one byte less does not.
    EXPECT_EQ(cp437_to_utf8_text("\xDB", utf8, 4), 3);
    // The block glyph takes three bytes in UTF-8, so with the zero it needs a buffer of 4.
    EXPECT_EQ(cp437_to_utf8_text("\xDB", utf8, 3), -1);
    EXPECT_EQ(utf8_to_cp437_text("ABC", back, 3), -1);
    // One character outside the page, or a sequence cut short as in the next check, fails the
    // whole text.
    EXPECT_EQ(utf8_to_cp437_text("\u4E2D", back, sizeof back), -1);
    EXPECT_EQ(utf8_to_cp437_text("A\xC3", back, sizeof back), -1);
    // Empty text is a success of length 0, so callers must test for -1 and not for zero.
    EXPECT_EQ(utf8_to_cp437_text("", back, sizeof back), 0);
}

} // namespace
