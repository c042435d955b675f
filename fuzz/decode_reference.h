// The block decoder's chunk loop written step by step, as the stream's algorithm states it: one
// code at a time through next_code and next_match_offset, one byte of a match at a time, the
// bit input's own take_bits and consume_bits, settled at the chunk's end as decode_chunk
// leaves it. decode_chunk must be indistinguishable from it (the tests and the decoder's fuzz
// target compare the two).
#pragma once

#include <cstdint>

#include "decode/block_decoder.h"
#include "decode/lh5_constants.h"
#include "payload/extract.h"

inline void step_by_step_chunk(std::uint32_t count, std::uint8_t* window) {
    BlockDecoder& d = run_decoder.block;
    std::uint32_t r = 0;
    auto copy = [&] {
        while (d.copy_left > 0 && r < count) {
            window[r++] = window[d.copy_source];
            d.copy_source = std::uint16_t((d.copy_source + 1) & lh5::window_mask);
            --d.copy_left;
        }
    };
    copy();
    while (r < count) {
        std::uint16_t c = next_code(&run_decoder);
        if (c < lh5::match_symbol_base) {
            window[r++] = std::uint8_t(c);
            continue;
        }
        d.copy_left = std::uint16_t(c - lh5::match_length_offset);
        std::uint16_t offset = next_match_offset(&run_decoder);
        d.copy_source = std::uint16_t((r - offset - 1) & lh5::window_mask);
        copy();
    }
    settle_input(&run_decoder.input);
}
