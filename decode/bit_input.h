// The bits of one entry's compressed stream, most significant bit of each byte first.
//
// ByteSource: where the stream's bytes come from. read hands out the next bytes, at most `most`
//   of them (never more than 16000): it reads them into buffer, the decoder's input buffer, or,
//   when it holds them in memory already, points *bytes at them instead of copying (on entry
//   *bytes is buffer). It returns how many it handed out; 0 or a negative value ends the input.
//
// BitInput (one per decoder; the stub's has static storage):
//   source            the byte source; fills come from it in stream order
//   buffer            the 16000-byte input buffer of DecoderBuffers, for sources that copy
//   bytes             where the last fill's bytes are (buffer, or the source's own memory)
//   fill              bytes the last fill handed out (32000 after reset: spent by a full fill,
//                     so the first byte asked for makes a fill)
//   position          index of the next byte to hand out from bytes
//   refill_allowance  bytes later fills may still request from the source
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
// its last is 0xFF; once the budget is spent every byte is 0x00 and the source is not asked.
#pragma once

#include <cstdint>

#include "decode/lh5_constants.h"
#include "platform/dos.h"

using ReadBytes = std::int32_t (*)(void* context, std::uint8_t* buffer, std::uint32_t most,
                                   const std::uint8_t** bytes);

struct ByteSource {
    ReadBytes read;
    void* context;
};

struct BitInput {
    ByteSource source;
    std::uint8_t* buffer;
    const std::uint8_t* bytes;
    std::uint16_t fill;
    std::uint16_t position;
    std::uint32_t refill_allowance;
    std::uint32_t budget;
    std::uint16_t bit_window;
    std::uint8_t last_byte;
    std::uint16_t spare_bits;
};

// Bytes in memory as a source: handed out in place, never copied.
struct ByteSpan {
    const std::uint8_t* at;
    std::uint32_t size;
};
std::int32_t read_span(void* span, std::uint8_t* buffer, std::uint32_t most,
                       const std::uint8_t** bytes);
// A payload file as a source, read from its current position.
std::int32_t read_file(void* file, std::uint8_t* buffer, std::uint32_t most,
                       const std::uint8_t** bytes);

// Binds the source and the input buffer for a new entry of compressed_size bytes. No I/O; the
// source must be at the stream before the first byte is asked for.
void reset_input(BitInput* in, ByteSource source, std::uint32_t compressed_size,
                 std::uint8_t* buffer);

// The slow half of fetch_input_byte: the fill is spent.
std::uint8_t refill_input(BitInput* in);

inline std::uint8_t fetch_input_byte(BitInput* in) {
    if (in->position == in->fill) return refill_input(in);
    return in->bytes[in->position++];
}

// Drops the first n bits (0..17) of bit_window and moves n further stream bits in behind.
inline void consume_bits(BitInput* in, int n) {
    // 32-bit arithmetic, cut to 16 bits at the end: bits above 15 are lost either way.
    std::uint32_t window = std::uint32_t(in->bit_window) << n;
    while (n > in->spare_bits) {
        n -= in->spare_bits;
        window |= std::uint32_t(in->last_byte) << n;
        if (in->budget != 0) {
            --in->budget;
            in->last_byte = fetch_input_byte(in);
        } else {
            in->last_byte = 0;
        }
        in->spare_bits = 8;
    }
    in->spare_bits = std::uint16_t(in->spare_bits - n);
    window |= std::uint32_t(in->last_byte) >> in->spare_bits;
    in->bit_window = std::uint16_t(window);
}

// True once the stream's own bytes are all taken: the budget is spent, or the source ended
// before it (a fill came up short and its bytes are handed out). From here on only the bits
// already in the window and the fixed bytes behind them are left, which is what bounds a size
// copy that says more than the stream holds.
inline bool input_spent(const BitInput* in) {
    return in->budget == 0 || (in->fill < lh5::input_buffer_bytes && in->position == in->fill);
}

// Loads the first 16 bits (the first fill happens here).
inline void prime_bits(BitInput* in) {
    in->bit_window = 0;
    in->last_byte = 0;
    in->spare_bits = 0;
    consume_bits(in, 16);
}

// The first n bits (0..16) as a number, first bit most significant; then consumes them.
inline std::uint16_t take_bits(BitInput* in, int n) {
    std::uint16_t value = std::uint16_t((std::uint32_t(in->bit_window) << n) >> 16);
    consume_bits(in, n);
    return value;
}
