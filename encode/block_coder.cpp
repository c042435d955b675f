#include "encode/block_coder.h"

#include <algorithm>
#include <stdexcept>
#include <string>

#include "encode/huffman.h"

namespace {

void block_stats_symbol(BlockStats& stats, const Token& t) {
    ++stats.literal[token_symbol(t)];
    if (t.length != 0) ++stats.offset[offset_symbol(t.value)];
}

// The literal/length lengths as code-length symbols. Runs of zeros: up to 2 as single zeros,
// 3..18 as symbol 1 with 4 bits, 19 as a single zero then 18, 20 and more as symbol 2 with 9
// bits. A length L is symbol L + 2.
struct LengthSymbol {
    std::uint8_t symbol;
    std::uint16_t extra; // run length minus the symbol's base
};

int trimmed_count(const std::uint8_t* lengths, int count) {
    while (count > 0 && lengths[count - 1] == 0) --count;
    return count;
}

// At most one symbol per length (a run of 19 zeros takes two), so a fixed array holds them.
struct LengthSymbols {
    LengthSymbol at[lh5::literal_symbols];
    int count = 0;
    void push(std::uint8_t symbol, std::uint16_t extra) { at[count++] = {symbol, extra}; }
};

void literal_length_symbols(const std::uint8_t* lengths, int n, LengthSymbols& out) {
    out.count = 0;
    for (int i = 0; i < n;) {
        if (lengths[i] != 0) {
            out.push(std::uint8_t(lengths[i] + 2), 0);
            ++i;
            continue;
        }
        int run = 0;
        while (i + run < n && lengths[i + run] == 0) ++run;
        i += run;
        if (run <= 2) {
            for (int k = 0; k < run; ++k) out.push(0, 0);
        } else if (run <= 18) {
            out.push(1, std::uint16_t(run - 3));
        } else if (run == 19) {
            out.push(0, 0);
            out.push(1, 15);
        } else {
            out.push(2, std::uint16_t(run - 20));
        }
    }
}

// Some widely used LZH readers reject the single-symbol form of the literal/length code and of
// the code-length code (they accept it for the offset code). Where one symbol is in use, it gets
// a partner instead: two codes of one bit, which costs one bit per code and reads everywhere.
int pair_with_partner(std::uint8_t* lengths, int single) {
    lengths[single] = 1;
    lengths[single == 0 ? 1 : 0] = 1;
    return 2;
}

int symbol_extra_bits(int symbol) {
    return symbol == 1 ? 4 : symbol == 2 ? 9 : 0;
}

// Bits of one length in a length set: 3 for 0..6, else L - 3 (111, L - 7 ones, a zero).
int length_value_bits(int len) {
    return len < 7 ? 3 : len - 3;
}

void put_length_value(BitOutput& out, int len) {
    if (len < 7) {
        put_bits(out, std::uint32_t(len), 3);
    } else {
        // 111, then len - 7 ones, then a zero: len - 3 bits of ones ending in a zero.
        int bits = len - 3;
        put_bits(out, ((1u << bits) - 1) & ~1u, bits);
    }
}

// The length set of a small code (the code-length code with its zero run, or the offset code).
struct LengthSet {
    const std::uint8_t* lengths;
    int size;
    int count_bits;
    int zero_run_index; // -1: none
};

int zero_run_after(const LengthSet& set, int n) {
    int k = 0;
    while (k < 3 && set.zero_run_index + k < n && set.lengths[set.zero_run_index + k] == 0) ++k;
    return k;
}

std::uint64_t length_set_bits(const LengthSet& set, int used) {
    if (used < 2) return std::uint64_t(2 * set.count_bits);
    int n = trimmed_count(set.lengths, set.size);
    std::uint64_t bits = set.count_bits;
    for (int i = 0; i < n;) {
        bits += length_value_bits(set.lengths[i]);
        ++i;
        if (i == set.zero_run_index) {
            int k = zero_run_after(set, n);
            bits += 2;
            i += k;
        }
    }
    return bits;
}

void put_length_set(BitOutput& out, const LengthSet& set, int used, int single) {
    if (used < 2) {
        put_bits(out, 0, set.count_bits);
        put_bits(out, std::uint32_t(single), set.count_bits);
        return;
    }
    int n = trimmed_count(set.lengths, set.size);
    put_bits(out, std::uint32_t(n), set.count_bits);
    for (int i = 0; i < n;) {
        put_length_value(out, set.lengths[i]);
        ++i;
        if (i == set.zero_run_index) {
            int k = zero_run_after(set, n);
            put_bits(out, std::uint32_t(k), 2);
            i += k;
        }
    }
}

// The code-length code for a block's literal/length lengths.
struct TreeCode {
    LengthSymbols symbols;
    std::uint32_t frequency[lh5::length_symbols] = {};
    std::uint8_t lengths[lh5::length_symbols] = {};
    int used = 0;
    int single = 0;
};

void tree_code_build(const BlockCodes& codes, TreeCode& tree) {
    int n = trimmed_count(codes.literal_lengths, lh5::literal_symbols);
    literal_length_symbols(codes.literal_lengths, n, tree.symbols);
    for (int i = 0; i < tree.symbols.count; ++i) ++tree.frequency[tree.symbols.at[i].symbol];
    tree.used =
        huffman_lengths(tree.frequency, lh5::length_symbols, lh5::max_code_length, tree.lengths);
    for (int s = 0; s < lh5::length_symbols; ++s)
        if (tree.frequency[s] != 0) tree.single = s;
    if (tree.used == 1) tree.used = pair_with_partner(tree.lengths, tree.single);
}

std::uint64_t header_bits(const BlockCodes& codes) {
    TreeCode tree;
    tree_code_build(codes, tree);
    std::uint64_t bits = lh5::block_count_bits;
    bits += length_set_bits(
        {tree.lengths, lh5::length_symbols, lh5::length_count_bits, lh5::length_zero_run_index},
        tree.used);
    bits += lh5::literal_count_bits;
    for (int s = 0; s < lh5::length_symbols; ++s)
        bits += tree.frequency[s] * std::uint64_t(tree.lengths[s] + symbol_extra_bits(s));
    bits += length_set_bits({codes.offset_lengths, lh5::offset_symbols, lh5::offset_count_bits, -1},
                            codes.offset_used);
    return bits;
}

void put_header(BitOutput& out, const BlockCodes& codes, std::size_t count) {
    put_bits(out, std::uint32_t(count), lh5::block_count_bits);
    TreeCode tree;
    tree_code_build(codes, tree);
    put_length_set(
        out,
        {tree.lengths, lh5::length_symbols, lh5::length_count_bits, lh5::length_zero_run_index},
        tree.used, tree.single);
    std::uint16_t tree_codes[lh5::length_symbols];
    canonical_codes(tree.lengths, lh5::length_symbols, tree_codes);
    put_bits(out, std::uint32_t(trimmed_count(codes.literal_lengths, lh5::literal_symbols)),
             lh5::literal_count_bits);
    for (int i = 0; i < tree.symbols.count; ++i) {
        const LengthSymbol& s = tree.symbols.at[i];
        put_bits(out, tree_codes[s.symbol], tree.lengths[s.symbol]);
        put_bits(out, s.extra, symbol_extra_bits(s.symbol));
    }
    put_length_set(out, {codes.offset_lengths, lh5::offset_symbols, lh5::offset_count_bits, -1},
                   codes.offset_used, codes.offset_single);
}

} // namespace

void block_stats_add(BlockStats& stats, const Token* tokens, std::size_t count) {
    for (std::size_t i = 0; i < count; ++i) block_stats_symbol(stats, tokens[i]);
    stats.tokens += std::uint32_t(count);
}

void block_codes_build(const BlockStats& stats, BlockCodes& codes) {
    codes.literal_used = huffman_lengths(stats.literal, lh5::literal_symbols, lh5::max_code_length,
                                         codes.literal_lengths);
    codes.offset_used = huffman_lengths(stats.offset, lh5::offset_symbols, lh5::max_code_length,
                                        codes.offset_lengths);
    codes.literal_single = 0;
    codes.offset_single = 0;
    for (int s = 0; s < lh5::literal_symbols; ++s)
        if (stats.literal[s] != 0) codes.literal_single = s;
    for (int s = 0; s < lh5::offset_symbols; ++s)
        if (stats.offset[s] != 0) codes.offset_single = s;
    if (codes.literal_used == 1)
        codes.literal_used = pair_with_partner(codes.literal_lengths, codes.literal_single);
}

std::uint64_t block_cost_bits(const BlockStats& stats) {
    BlockCodes codes;
    block_codes_build(stats, codes);
    std::uint64_t bits = header_bits(codes);
    for (int s = 0; s < lh5::literal_symbols; ++s)
        bits += std::uint64_t(stats.literal[s]) * codes.literal_lengths[s];
    for (int p = 0; p < lh5::offset_symbols; ++p)
        bits += std::uint64_t(stats.offset[p]) * (codes.offset_lengths[p] + offset_extra_bits(p));
    return bits;
}

std::uint64_t tokens_cost_bits(const Token* tokens, std::size_t count) {
    BlockStats stats;
    block_stats_add(stats, tokens, count);
    return block_cost_bits(stats);
}

std::uint64_t block_header_bits(const BlockStats& stats) {
    BlockCodes codes;
    block_codes_build(stats, codes);
    return header_bits(codes);
}

namespace {

// A token the stream cannot hold would index past the code tables here and give a stream that
// decodes to something else, or not at all: a parser fault must stop the build instead.
void check_token(const Token& t) {
    const bool valid = t.length == 0 ? t.value <= 0xFF
                                     : t.length >= lh5::min_match && t.length <= lh5::max_match &&
                                           t.value >= 1 && t.value <= lh5::window_size;
    if (!valid)
        throw std::logic_error("-lh5- encoder: a token of length " + std::to_string(t.length) +
                               " and value " + std::to_string(t.value) + " cannot be coded");
}

void write_one_block(BitOutput& out, const Token* tokens, std::size_t count) {
    for (std::size_t i = 0; i < count; ++i) check_token(tokens[i]);
    BlockStats stats;
    block_stats_add(stats, tokens, count);
    BlockCodes codes;
    block_codes_build(stats, codes);
    put_header(out, codes, count);
    std::uint16_t literal_codes[lh5::literal_symbols];
    std::uint16_t offset_codes[lh5::offset_symbols];
    canonical_codes(codes.literal_lengths, lh5::literal_symbols, literal_codes);
    canonical_codes(codes.offset_lengths, lh5::offset_symbols, offset_codes);
    for (std::size_t i = 0; i < count; ++i) {
        const Token& t = tokens[i];
        int symbol = token_symbol(t);
        put_bits(out, literal_codes[symbol], codes.literal_lengths[symbol]);
        if (t.length == 0) continue;
        int p = offset_symbol(t.value);
        put_bits(out, offset_codes[p], codes.offset_lengths[p]);
        int extra = offset_extra_bits(p);
        if (extra != 0) put_bits(out, (t.value - 1) - (1u << extra), extra);
    }
}
} // namespace

void block_write(BitOutput& out, const Token* tokens, std::size_t count) {
    // More codes than a block holds go out as several blocks, so the count never wraps.
    for (std::size_t done = 0; done < count;) {
        const std::size_t n = std::min<std::size_t>(count - done, encoder_max_block_codes);
        write_one_block(out, tokens + done, n);
        done += n;
    }
}
