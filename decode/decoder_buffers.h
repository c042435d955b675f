// A decoder's fixed buffers, allocated once per decoder (prepare_decoder in payload/extract.h;
// the stub's one decoder for the whole run) and used by the bit input, the code tables and the
// block decoder: nine buffers of 38013 bytes in all, allocated in the order of the fields below,
// then the CRC slices (3584 bytes) that let the CRC fold eight bytes at a time.
#pragma once

#include <cstddef>
#include <cstdint>

#include "decode/lh5_constants.h"

namespace lh5 {

constexpr std::size_t literal_table_entries = std::size_t(1) << literal_table_bits; // 4096
constexpr std::size_t aux_table_entries = std::size_t(1) << aux_table_bits;         // 256
// A complete code of N symbols needs at most N - 1 overflow nodes, numbered from N; the
// literal/length code, the largest, therefore uses nodes up to 2 * 510 - 2.
constexpr std::size_t tree_node_entries = 2 * literal_symbols - 1; // 1019
constexpr std::size_t crc_table_entries = 256;
constexpr std::size_t crc_slice_entries = 7 * 256;

} // namespace lh5

struct DecoderBuffers {
    std::uint8_t* input_buffer;    // 16000 bytes: one fill from a source that copies
    std::uint16_t* literal_table;  // 4096 entries: literal/length code, 12 bits a lookup
    std::uint16_t* aux_table;      // 256 entries: code-length code, then offset code
    std::uint8_t* window;          // 8192 bytes: history, and the chunk being written
    std::uint16_t* on_zero;        // 1019 entries: overflow tree, child on a 0 bit
    std::uint16_t* on_one;         // 1019 entries: overflow tree, child on a 1 bit
    std::uint8_t* literal_lengths; // 510 code lengths
    std::uint8_t* aux_lengths;     // 19 code lengths (the offset code uses the first 14)
    std::uint16_t* crc_table;      // 256 entries of CRC-16/ARC
    // Not one of the nine: the CRC table's seven slices (payload/crc16.h), 3584 bytes allocated
    // after them, which let the CRC fold eight bytes at a time.
    std::uint16_t* crc_slices;
};

constexpr std::size_t decoder_buffers_bytes =
    lh5::input_buffer_bytes + 2 * lh5::literal_table_entries + 2 * lh5::aux_table_entries +
    lh5::window_size + 2 * 2 * lh5::tree_node_entries + lh5::literal_symbols + lh5::length_symbols +
    2 * lh5::crc_table_entries;
static_assert(decoder_buffers_bytes == 38013, "the buffers' sizes have changed");
