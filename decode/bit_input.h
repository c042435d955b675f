// The bits of one entry's compressed stream, most significant bit of each byte first.
//
// BitInput (one instance for the run, bit_input):
//   file              the payload file; fills read from its current position
//   buffer            the 16000-byte input buffer of DecoderBuffers
//   fill              bytes the last fill put into the buffer (32000 after reset: spent by a
//                     full fill, so the first byte asked for makes a fill)
//   position          index of the next byte to hand out from the buffer
//   refill_allowance  bytes later fills may still request from the file
//   budget            bytes the bit reader may still take; the entry's compressed size at reset
//   bit_window        the next 16 stream bits, bit 15 first
//   last_byte         the byte taken most recently (0 once the budget is spent)
//   spare_bits        0..8: low bits of last_byte that follow bit_window, not yet in it
//
// After every operation: bit_window holds the next 16 stream bits, then come the spare bits of
// last_byte, then the bytes not yet taken. The window is refilled a whole byte at a time and
// never takes more bytes than the bits consumed require, so fills happen at exactly the points
// the stream needs them.
//
// The end of the input never needs a test in the decoder: it only changes which bytes arrive.
// A fill that delivers fewer than 16000 bytes (or fails) ends the input, and every byte after
// its last is 0xFF; once the budget is spent every byte is 0x00 and the buffer is not touched.
#pragma once

#include <cstdint>

#include "decode/lh5_constants.h"
#include "platform/dos.h"

struct BitInput {
    DosHandle file;
    std::uint8_t* buffer;
    std::uint16_t fill;
    std::uint16_t position;
    std::uint32_t refill_allowance;
    std::uint32_t budget;
    std::uint16_t bit_window;
    std::uint8_t last_byte;
    std::uint16_t spare_bits;
};

extern BitInput bit_input;

// Binds the payload file and the input buffer for a new entry of compressed_size bytes. No I/O;
// the file must be positioned at the stream before the first byte is asked for.
void reset_input(DosHandle file, std::uint32_t compressed_size, std::uint8_t* buffer);
// Loads the first 16 bits (the first fill happens here).
void prime_bits();

// The slow half of fetch_input_byte: the buffer is spent.
std::uint8_t refill_input();

inline std::uint8_t fetch_input_byte() {
    BitInput& in = bit_input;
    if (in.position == in.fill) return refill_input();
    return in.buffer[in.position++];
}

// Drops the first n bits (0..17) of bit_window and moves n further stream bits in behind.
inline void consume_bits(int n) {
    BitInput& in = bit_input;
    // 32-bit arithmetic, cut to 16 bits at the end: bits above 15 are lost either way.
    std::uint32_t window = std::uint32_t(in.bit_window) << n;
    while (n > in.spare_bits) {
        n -= in.spare_bits;
        window |= std::uint32_t(in.last_byte) << n;
        if (in.budget != 0) {
            --in.budget;
            in.last_byte = fetch_input_byte();
        } else {
            in.last_byte = 0;
        }
        in.spare_bits = 8;
    }
    in.spare_bits = std::uint16_t(in.spare_bits - n);
    window |= std::uint32_t(in.last_byte) >> in.spare_bits;
    in.bit_window = std::uint16_t(window);
}

// True once the stream's own bytes are all taken: the budget is spent, or the file ended before
// it (a fill came up short and its bytes are handed out). From here on only the bits already in
// the window and the fixed bytes behind them are left, which is what bounds a size copy that
// says more than the stream holds.
inline bool input_spent() {
    const BitInput& in = bit_input;
    return in.budget == 0 || (in.fill < lh5::input_buffer_bytes && in.position == in.fill);
}

// The first n bits (0..16) as a number, first bit most significant; then consumes them.
inline std::uint16_t take_bits(int n) {
    std::uint16_t value = std::uint16_t((std::uint32_t(bit_input.bit_window) << n) >> 16);
    consume_bits(n);
    return value;
}
