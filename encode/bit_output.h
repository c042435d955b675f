// The encoder's bit writer: bits go out most significant first, as the stream's reader takes them.
//
// State: `pending` holds the `pending_bits` most recent bits not yet in `bytes`, right aligned;
// a put that brings it to 32 bits or more moves four bytes out, so pending_bits stays below 32
// after each put (one move per few codes, not one per byte). bit_output_finish moves the rest
// and pads the last byte with zero bits.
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
    if (out.pending_bits >= 32) {
        out.pending_bits -= 32;
        const std::uint32_t word = std::uint32_t(out.pending >> out.pending_bits);
        const std::uint8_t four[4] = {std::uint8_t(word >> 24), std::uint8_t(word >> 16),
                                      std::uint8_t(word >> 8), std::uint8_t(word)};
        out.bytes.insert(out.bytes.end(), four, four + 4);
        out.pending &= (std::uint64_t(1) << out.pending_bits) - 1;
    }
}

// Appends every bit of `from` (which is not finished) after those of out.
void bit_output_append(BitOutput& out, const BitOutput& from);

// Pads the last byte with zero bits; nothing may be put afterwards.
void bit_output_finish(BitOutput& out);
