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
//   position          index of the next byte to take from bytes
//   refill_allowance  bytes later fills may still request from the source
//   budget            bytes the reader may still take; the entry's compressed size at reset
//   bits              the next count stream bits, left-aligned in a word (64 bits; 32 where a
//                     pointer has 32 bits, the DOS stub, for which 64-bit shifts are long
//                     sequences); the bits below them are 0
//   count             16..word_bits after every operation: a code's lookup always has 16
//
// Bytes are taken a word at a time from what the current fill has already handed out, within
// the budget; where that is not possible (a fill's last bytes, the end of the budget) one at a
// time, and only when the 16 bits need them. So a fill is asked for at exactly the point where
// the stream's 16 bits need its first byte, whatever was read ahead; and the whole bytes held
// past the 16 bits (and the bits of the byte they end in) are always the latest of the current
// fill, which settle_input gives back to reach the state a byte-by-byte reader has.
//
// The end of the input never needs a test in the decoder: it only changes which bytes arrive.
// A fill that delivers fewer than 16000 bytes (or fails) ends the input, and every byte after
// its last is 0xFF; once the budget is spent every byte is 0x00 and the source is not asked.
#pragma once

#include <cstdint>
#include <type_traits>

#include "decode/decoder_form.h"
#include "decode/lh5_constants.h"
#include "platform/dos.h"

using ReadBytes = std::int32_t (*)(void* context, std::uint8_t* buffer, std::uint32_t most,
                                   const std::uint8_t** bytes);

struct ByteSource {
    ReadBytes read;
    void* context;
};

// The word the reader holds its bits in.
using BitWord = std::conditional_t<(sizeof(void*) < 8), std::uint32_t, std::uint64_t>;
constexpr int word_bits = 8 * sizeof(BitWord);
constexpr std::uint32_t word_bytes = sizeof(BitWord);

struct BitInput {
    ByteSource source;
    std::uint8_t* buffer;
    const std::uint8_t* bytes;
    std::uint16_t fill;
    std::uint16_t position;
    std::uint32_t refill_allowance;
    std::uint32_t budget;
    BitWord bits;
    int count;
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

// Brings count to 16 or more: a word's whole bytes where the fill and the budget hold a word,
// else byte by byte up to 16 bits. Out of line: every caller's consume would otherwise carry it.
void top_up_input(BitInput* in);

// The next 16 stream bits, first bit most significant.
inline std::uint16_t peek_bits(const BitInput* in) {
    return std::uint16_t(in->bits >> (word_bits - 16));
}

// Drops the first n bits (0..16).
SFX_DECODER_STEP void consume_bits(BitInput* in, int n) {
    in->bits <<= n;
    in->count -= n;
    if (in->count < 16) top_up_input(in);
}

// Gives back the whole bytes held past the 16 bits and the spare bits of the byte they end in:
// the state of a reader that takes each byte only when the 16 bits need it. What comes out of
// the reader afterwards is the same.
void settle_input(BitInput* in);

// True once the stream's own bytes are all taken, as a byte-by-byte reader counts them: the
// budget is spent, or the source ended before it (a fill came up short and its bytes are handed
// out). From here on only the bits already held and the fixed bytes behind them are left, which
// is what bounds a size copy that says more than the stream holds.
inline bool input_spent(const BitInput* in) {
    const std::uint32_t ahead = std::uint32_t(in->count - 16) >> 3;
    return in->budget + ahead == 0 ||
           (in->fill < lh5::input_buffer_bytes && in->position - ahead == in->fill);
}

// Loads the first 16 bits (the first fill happens here).
inline void prime_bits(BitInput* in) {
    in->bits = 0;
    in->count = 0;
    top_up_input(in);
}

// The first n bits (0..16) as a number, first bit most significant; then consumes them.
SFX_DECODER_STEP std::uint16_t take_bits(BitInput* in, int n) {
    std::uint16_t value = std::uint16_t((std::uint32_t(peek_bits(in)) << n) >> 16);
    consume_bits(in, n);
    return value;
}
