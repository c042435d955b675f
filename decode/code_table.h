// Canonical prefix codes as a direct lookup table plus an overflow tree.
//
// A code has N symbols and one length per symbol, 0..16 (0: the symbol does not occur). Its
// CodeTable is indexed by the next B bits of the stream:
//
//   table[bits]   < N    the symbol whose code starts with these B bits (short codes; see
//                        packed_lengths below for the length some builds keep beside it)
//                 >= N   a node of the overflow tree (codes longer than B bits)
//   on_zero[node], on_one[node]   the child on a 0 or a 1 bit: again a symbol or a node
//
// The three codes of a block share one TreeNodes. A code numbers its nodes N, N + 1, ... and
// never goes past 2N - 2 (a complete code of N symbols has N - 1 nodes), so the offset code's
// nodes (14..26) and the code-length code's (19..36) never touch the literal/length code's
// (510..1018), and literal/length and offset codes can be decoded in turn within a block.
//
// Lookups read only the next 16 bits that the bit input holds (peek_bits): the table index from the
// top B bits, then one tree step per further bit, bit 15 - B first. That is why no code is longer
// than 16.
#pragma once

#include <cstdint>

#include "decode/bit_input.h"
#include "decode/decoder_form.h"

// In the fast forms (decode/decoder_form.h) a table entry of a short code also carries the
// code's length, above the symbol, so that a lookup has the length without a second load that
// waits on the first: bits 0-10 the symbol, bits 11-15 the length (1..12). Every other entry
// (a node, or a pattern no code covers) has a length field of 0 and is looked up as before.
constexpr bool packed_lengths = decoder_form::fast;
constexpr int entry_length_shift = 11;
constexpr std::uint16_t entry_index_mask = (1u << entry_length_shift) - 1;

struct TreeNodes {
    std::uint16_t* on_zero;
    std::uint16_t* on_one;
};

struct CodeTable {
    std::uint16_t* table;     // 2^table_bits entries
    std::uint8_t* lengths;    // symbols entries
    std::uint16_t symbols;    // N
    std::uint16_t table_bits; // B
};

// Fills code.table from code.lengths and creates the nodes of the codes longer than B bits.
//
// Lengths that are not a sound code never make it touch memory outside its table and the node
// range of the code, and every lookup afterwards still ends within 16 - B tree steps with a
// symbol below N: a set with a length above 16 or with more code space than there is (an
// over-full set) gives a table of symbol 0 throughout (and lengths above 16 are cut to 16 in
// code.lengths); the bit patterns that an incomplete set leaves uncovered decode as symbol 0.
// Only the first used lengths (at most code.symbols) are read; the others, which the stream left
// out (most of the 510 for a small file), are set to 0.
void build_code_table(const CodeTable& code, const TreeNodes& nodes, int used);

// Sets every length to 0 and every table entry to one symbol that takes no bits (the
// single-symbol form of a block). A value that is no symbol of the code becomes symbol 0.
void fill_code_table(const CodeTable& code, std::uint16_t symbol);

// The symbol a table value stands for, given the next 16 bits (window, left-aligned): the value
// itself when it is a symbol, else the end of the walk down the tree nodes that the bits after
// the table's choose. Every decoding loop ends its look-up here.
inline std::uint16_t resolve_long_code(std::uint16_t v, std::uint16_t window, const CodeTable& code,
                                       const TreeNodes& nodes) {
    if (v >= code.symbols) {
        std::uint16_t probe = std::uint16_t(1u << (15 - code.table_bits));
        while (v >= code.symbols && probe != 0) {
            v = (window & probe) ? nodes.on_one[v] : nodes.on_zero[v];
            probe = std::uint16_t(probe >> 1);
        }
        // Unreachable for tables this builder made; a guard against anything else.
        if (v >= code.symbols) v = 0;
    }
    return v;
}

// Decodes the next symbol from the input's next 16 bits and consumes its length.
SFX_DECODER_STEP std::uint16_t look_up_code(const CodeTable& code, const TreeNodes& nodes,
                                            BitInput* in) {
    const std::uint16_t window = peek_bits(in);
    std::uint16_t v = code.table[window >> (16 - code.table_bits)];
    if (packed_lengths && v > entry_index_mask) {
        consume_bits(in, v >> entry_length_shift);
        return std::uint16_t(v & entry_index_mask);
    }
    // The walk is a call the short codes, nearly all, need not make.
    if (v >= code.symbols) v = resolve_long_code(v, window, code, nodes);
    consume_bits(in, code.lengths[v]);
    return v;
}
