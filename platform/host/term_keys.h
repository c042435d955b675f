// Terminal key decoder: the bytes a terminal sends for a keystroke, turned into the PC keyboard's
// character-code/scan-code pair.
//
// Data model:
//   input     the bytes read from the terminal so far and not yet consumed, oldest first.
//   TermKey   one answer for the front of the input:
//               key        `length` bytes make one keystroke; `key` holds its character code in
//                          the low byte (0 for keys without one) and its scan code in the high
//                          byte, as the PC keyboard service gives them;
//               need_more  the bytes are the start of a longer sequence (a lone Esc, "ESC [",
//                          the first byte of a UTF-8 character): wait briefly for the rest, then
//                          ask again with `at_end` set;
//               unknown    `length` bytes form something that is no key here (a sequence the
//                          table does not know, a report the terminal sent, a character without
//                          a code page 437 form, a broken UTF-8 byte): drop them.
//   at_end    no more bytes are coming soon. A prefix is then resolved rather than waited on: a
//             lone Esc is the Esc key, an unfinished sequence gives up its Esc as a key and the
//             rest is decoded afresh.
//   utf8      the terminal sends UTF-8; otherwise a byte from 0x80 up is taken as Latin-1.
//
// The decoder is a pure function: same bytes, same answer, no state between calls.
#pragma once

#include <cstddef>
#include <cstdint>

enum class TermKeyStatus : std::uint8_t { key, need_more, unknown };

struct TermKey {
    TermKeyStatus status;
    std::uint8_t length; // bytes consumed (key, unknown); 0 for need_more
    std::uint16_t key;   // character code | scan code << 8 (key only)
};

struct TermKeyOptions {
    bool utf8;
    bool at_end;
};

// The longest sequence the decoder waits for; anything longer is dropped as unknown.
constexpr std::size_t term_key_longest = 32;

TermKey term_decode_key(const std::uint8_t* bytes, std::size_t count, TermKeyOptions options);
