/*
 * Joins two bit streams or ends one, first moving whole pending bytes out so that at most 7 bits
 * remain.
 */
#include "encode/bit_output.h"

namespace {

// Moves the whole bytes of pending to bytes, leaving fewer than 8 bits.
void flush_whole_bytes(BitOutput& out) {
    while (out.pending_bits >= 8) {
        out.pending_bits -= 8;
        out.bytes.push_back(std::uint8_t(out.pending >> out.pending_bits));
    }
    out.pending &= (std::uint64_t(1) << out.pending_bits) - 1;
}

} // namespace

void bit_output_finish(BitOutput& out) {
    flush_whole_bytes(out);
    if (out.pending_bits > 0) {
        // Pending bits 101 become the byte 0xA0; bits_written does not count the padding.
        out.bytes.push_back(std::uint8_t(out.pending << (8 - out.pending_bits)));
        out.pending = 0;
        out.pending_bits = 0;
    }
}

void bit_output_append(BitOutput& out, const BitOutput& from) {
    flush_whole_bytes(out);
    if (out.pending_bits == 0) {
        out.bytes.insert(out.bytes.end(), from.bytes.begin(), from.bytes.end());
        // The bulk copy bypasses put_bits, so the count is raised here.
        out.bits_written += 8 * from.bytes.size();
    } else {
        for (std::uint8_t b : from.bytes) put_bits(out, b, 8);
    }
    // Fewer than 32 bits are left in from, so one put takes them.
    put_bits(out, std::uint32_t(from.pending), from.pending_bits);
}
