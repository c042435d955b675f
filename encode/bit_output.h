// The encoder's bit writer: bits go out most significant first, as the stream's reader takes them.
//
// State: `pending` holds the `pending_bits` most recent bits that do not yet fill a byte, right
// aligned; every put moves whole bytes from it to `bytes`, so pending_bits stays below 8 after
// each put. The last byte is padded with zero bits by bit_output_finish.
#pragma once

#include <cstdint>
#include <vector>

struct BitOutput {
    std::vector<std::uint8_t> bytes;
    std::uint64_t pending = 0;
    int pending_bits = 0;
    std::uint64_t bits_written = 0; // every bit put so far, for size checks
};

// Appends the low `count` bits of value (0 to 32), most significant first.
inline void put_bits(BitOutput& out, std::uint32_t value, int count) {
    if (count == 0) return;
    out.pending = (out.pending << count) | (value & ((std::uint64_t(1) << count) - 1));
    out.pending_bits += count;
    out.bits_written += count;
    while (out.pending_bits >= 8) {
        out.pending_bits -= 8;
        out.bytes.push_back(std::uint8_t(out.pending >> out.pending_bits));
    }
    out.pending &= (std::uint64_t(1) << out.pending_bits) - 1;
}

// Appends every bit of `from` (which is not finished) after those of out.
void bit_output_append(BitOutput& out, const BitOutput& from);

// Pads the last byte with zero bits; nothing may be put afterwards.
void bit_output_finish(BitOutput& out);
