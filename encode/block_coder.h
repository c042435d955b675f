// Blocks of the -lh5- stream: statistics, exact sizes and the writer.
//
// Data model: a parse is a list of Tokens. A block is a run of at most 65535 tokens coded with
// its own three prefix codes, sent in its header as the reader expects them: the 16-bit code
// count, the code-length code as a length set (19 symbols, 5-bit count,
// 2-bit zero run after the third length), the literal/length lengths (9-bit count, coded with
// the code-length code and its zero runs), the offset code as a length set (14 symbols, 4-bit
// count). An offset code with only one symbol in use (or none) goes in its single-symbol form,
// which costs no bits per code; a complete code of one symbol does not exist. The other two codes
// are never sent in that form (see pair_with_partner in block_coder.cpp).
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "decode/lh5_constants.h"
#include "encode/bit_output.h"

// One LZ77 step. length 0: a literal, its byte in value; length 3..256: a match, its distance
// back (1..8192) in value.
struct Token {
    std::uint16_t length;
    std::uint16_t value;
};

// The format lets a block hold 65536 codes, stored as count 0, and the stub reads it so; but
// common LZH readers take a count of 0 as an empty block and lose the rest of the file. Blocks
// written here stop one code short of that.
constexpr std::uint32_t encoder_max_block_codes = lh5::max_block_codes - 1;

inline int token_symbol(const Token& t) {
    return t.length == 0 ? t.value : t.length + lh5::match_length_offset;
}

// Offset symbol of a distance: 0 and 1 for offsets 0 and 1, else the offset's bit count;
// symbol p carries p - 1 extra bits.
inline int offset_symbol(std::uint32_t distance) {
    std::uint32_t offset = distance - 1;
    return offset < 2 ? int(offset) : 32 - __builtin_clz(offset);
}

inline int offset_extra_bits(int symbol) {
    return symbol < 2 ? 0 : symbol - 1;
}

struct BlockStats {
    std::uint32_t literal[lh5::literal_symbols] = {};
    std::uint32_t offset[lh5::offset_symbols] = {};
    std::uint32_t tokens = 0;
};

void block_stats_add(BlockStats& stats, const Token* tokens, std::size_t count);

// The three codes of a block, decided from its statistics.
struct BlockCodes {
    std::uint8_t literal_lengths[lh5::literal_symbols];
    std::uint8_t offset_lengths[lh5::offset_symbols];
    int literal_used;   // symbols with a code (at least 2)
    int offset_used;    // below 2: the single-symbol form
    int literal_single; // the symbol of the single-symbol form
    int offset_single;
};

void block_codes_build(const BlockStats& stats, BlockCodes& codes);

// Exact size in bits of a block with these statistics, header included.
std::uint64_t block_cost_bits(const BlockStats& stats);
// The same for a block of these tokens.
std::uint64_t tokens_cost_bits(const Token* tokens, std::size_t count);

// The bits of that block's header alone (count and the three codes).
std::uint64_t block_header_bits(const BlockStats& stats);

// Writes tokens[0..count) as one block, or as several of encoder_max_block_codes when there are
// more; nothing for none. Throws std::logic_error on a token the format cannot hold (a length
// of 1, 2 or above 256, a distance of 0 or beyond the window, a literal above 255).
void block_write(BitOutput& out, const Token* tokens, std::size_t count);
