#include "encode/bit_output.h"

void bit_output_finish(BitOutput& out) {
    if (out.pending_bits > 0) {
        out.bytes.push_back(std::uint8_t(out.pending << (8 - out.pending_bits)));
        out.pending = 0;
        out.pending_bits = 0;
    }
}
