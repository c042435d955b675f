// Code page 437, the PC's character set, and its way to and from Unicode.
//
// Data model: one 256-entry table of Unicode code points, the glyph the PC shows for each byte.
// 0x01-0x1F and 0x7F are the PC's pictures (smileys, suits, arrows, the house ⌂), not control
// codes; 0x00 shows as a blank (U+0020) and 0xFF as the no-break space (U+00A0). A second
// table gives an ASCII look-alike for each byte ('+' '-' '|' for frames, '#' for blocks,
// base letters for accented ones), for terminals that cannot show UTF-8.
//
// Unicode to code page 437 accepts every glyph of the table, and also the control code points
// U+0001-U+001F and U+007F as the bytes of the same value, so that text with line ends or tabs
// converts; U+0000 has no byte (it would end the text).
#pragma once

#include <cstddef>
#include <cstdint>

constexpr int cp437_utf8_max = 3; // every glyph of the table lies in the Basic Multilingual Plane
constexpr int utf8_max = 4;

// The Unicode code point of the glyph for a byte.
std::uint32_t cp437_to_unicode(std::uint8_t byte);
// The byte for a code point, or -1 when code page 437 has none.
int unicode_to_cp437(std::uint32_t code_point);
// The glyph's UTF-8 bytes, zero-terminated (1 to 3 bytes), in a buffer the next call reuses.
const char* cp437_utf8(std::uint8_t byte);
// A printable ASCII character that looks like the glyph.
char cp437_ascii(std::uint8_t byte);

// Encodes a code point (at most U+10FFFF, no surrogates) into out; returns the byte count (1-4),
// or 0 for a value that has no UTF-8 form.
int utf8_encode(std::uint32_t code_point, char* out);
// Decodes one code point from the first length bytes of text; returns the bytes used, or -1
// for a malformed, overlong, surrogate or truncated sequence.
int utf8_decode(const char* text, std::size_t length, std::uint32_t* code_point);

// Whole zero-terminated texts. Both write a zero-terminated result and return its length, or
// -1 when it does not fit in capacity or (utf8_to_cp437) a character has no byte.
int cp437_to_utf8_text(const char* cp437, char* out, std::size_t capacity);
int utf8_to_cp437_text(const char* utf8, char* out, std::size_t capacity);
