// Constants of the -lh5- stream, shared by the decoder and the encoder.
//
// A stream is a sequence of blocks, read most significant bit first. Each block:
//   16 bits        code count (literal/length codes in the block; 0 stands for 65536)
//   length set     the code-length code: 19 symbols, 5-bit count, 2-bit zero run after the third
//   9 bits + ...   literal/length lengths, coded with the code-length code
//   length set     the offset code: 14 symbols, 4-bit count, no zero run
//   codes          literal/length codes; each match code is followed by its offset code and the
//                  offset's extra bits
// A length set's lengths are 3 bits for 0..6, then 1110 for 7 and 111 1..1 0 for 7 + k.
#pragma once

#include <cstdint>

namespace lh5 {

constexpr int window_bits = 13;
constexpr std::uint32_t window_size = 1u << window_bits; // 8192
constexpr std::uint32_t window_mask = window_size - 1;
static_assert((window_size & window_mask) == 0, "the window must be a power of two");

constexpr int min_match = 3;
constexpr int max_match = 256;

// Literal/length alphabet: 0-255 literals, 256-509 matches of length symbol - 253.
constexpr int literal_symbols = 510;
constexpr int match_symbol_base = 256;
constexpr int match_length_offset = 253; // length = symbol - 253
static_assert(literal_symbols == match_symbol_base + max_match - min_match + 1);

// Code-length code: 0 one zero, 1 run of 3-18 zeros (4 bits), 2 run of 20-531 zeros (9 bits),
// 3-18 a length of symbol - 2.
constexpr int length_symbols = 19;
constexpr int length_count_bits = 5;
constexpr int length_zero_run_index = 3;

// Offset code: symbol 0 and 1 are offsets 0 and 1; p >= 2 has p - 1 extra bits,
// offset = 2^(p-1) + extra; distance back = offset + 1.
constexpr int offset_symbols = 14;
constexpr int offset_count_bits = 4;

constexpr int literal_count_bits = 9;
constexpr int block_count_bits = 16;
constexpr std::uint32_t max_block_codes = 65536; // stored as 0

constexpr int max_code_length = 16;
constexpr int literal_table_bits = 12;
constexpr int aux_table_bits = 8;

// Input is read from the payload in fills of this size.
constexpr std::uint32_t input_buffer_bytes = 16000;

} // namespace lh5
