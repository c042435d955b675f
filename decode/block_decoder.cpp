// The block decoder.
//
// A block header sends three codes: the code-length code (19 symbols, as a length set), the
// literal/length code (510 lengths coded with the code-length code) and the offset code (14
// symbols, as a length set). The code-length and offset codes share aux_table and aux_lengths:
// the first is needed only while the literal/length lengths are read. Then follow the block's
// codes; a match code (256..509, length symbol - 253) is followed at once by its offset code
// and the offset's extra bits.
//
// The counts that a malformed header can carry past their arrays (a length set count up to 31,
// a literal count of 511, zero runs up to 531) are stopped at the array's end, and the lengths
// a length set can express above 16 (up to 20) are clamped to 16. Nothing else needs a test:
// the table builder refuses unsound sets and every lookup returns a symbol of its code.
#include "decode/block_decoder.h"

#include "decode/decoder_buffers.h"

BlockDecoder block_decoder;

namespace {

constexpr std::uint32_t window_mask = lh5::window_mask;

// Bits of a length inside a length set: 000..110 for 0..6, then 111 followed by k 1-bits and a
// 0-bit for 7 + k. Within the 16-bit window k can reach 13 (a length of 20 taking 17 bits).
std::uint16_t read_set_length() {
    std::uint16_t length = bit_input.bit_window >> 13;
    if (length == 7) {
        for (std::uint16_t probe = 0x1000; bit_input.bit_window & probe; probe >>= 1) ++length;
    }
    consume_bits(length < 7 ? 3 : length - 3);
    return length > lh5::max_code_length ? lh5::max_code_length : length;
}

void clear_lengths(std::uint8_t* lengths, int first, int end) {
    for (int i = first; i < end; ++i) lengths[i] = 0;
}

void read_block_header() {
    block_decoder.block_codes_left = take_bits(lh5::block_count_bits);
    read_length_set(lh5::length_symbols, lh5::length_count_bits, lh5::length_zero_run_index);
    read_literal_lengths();
    read_length_set(lh5::offset_symbols, lh5::offset_count_bits, -1);
}

// Copies up to left bytes of a match, one byte at a time and forward, so that a distance
// shorter than the length repeats what the match has just written. Returns the new r.
inline std::uint32_t copy_match(std::uint8_t* window, std::uint32_t r, std::uint32_t count) {
    BlockDecoder& d = block_decoder;
    std::uint32_t left = d.copy_left;
    std::uint32_t source = d.copy_source;
    std::uint32_t n = count - r < left ? count - r : left;
    for (std::uint32_t i = 0; i < n; ++i) {
        window[r++] = window[source];
        source = (source + 1) & window_mask;
    }
    d.copy_left = std::uint16_t(left - n);
    d.copy_source = std::uint16_t(source);
    return r;
}

} // namespace

CodeTable literal_code() {
    return CodeTable{decoder_buffers.literal_table, decoder_buffers.literal_lengths,
                     lh5::literal_symbols, lh5::literal_table_bits};
}

CodeTable aux_code(std::uint16_t symbols) {
    return CodeTable{decoder_buffers.aux_table, decoder_buffers.aux_lengths, symbols,
                     lh5::aux_table_bits};
}

TreeNodes tree_nodes() {
    return TreeNodes{decoder_buffers.on_zero, decoder_buffers.on_one};
}

void read_length_set(int set_size, int count_bits, int zero_run_index) {
    const CodeTable code = aux_code(std::uint16_t(set_size));
    int n = take_bits(count_bits);
    if (n == 0) {
        std::uint16_t symbol = take_bits(count_bits);
        clear_lengths(code.lengths, 0, set_size);
        fill_code_table(code, symbol);
        return;
    }
    if (n > set_size) n = set_size;
    int i = 0;
    while (i < n) {
        code.lengths[i++] = std::uint8_t(read_set_length());
        if (i == zero_run_index) {
            int run = take_bits(2);
            for (; run > 0 && i < set_size; --run) code.lengths[i++] = 0;
        }
    }
    clear_lengths(code.lengths, i, set_size);
    build_code_table(code, tree_nodes());
}

void read_literal_lengths() {
    const CodeTable code = literal_code();
    const CodeTable length_code = aux_code(lh5::length_symbols);
    const TreeNodes nodes = tree_nodes();
    int n = take_bits(lh5::literal_count_bits);
    if (n == 0) {
        std::uint16_t symbol = take_bits(lh5::literal_count_bits);
        clear_lengths(code.lengths, 0, lh5::literal_symbols);
        fill_code_table(code, symbol);
        return;
    }
    if (n > lh5::literal_symbols) n = lh5::literal_symbols;
    int i = 0;
    while (i < n) {
        std::uint16_t c = look_up_code(length_code, nodes);
        if (c >= 3) {
            code.lengths[i++] = std::uint8_t(c - 2);
            continue;
        }
        int run = 1;
        if (c == 1) run = take_bits(4) + 3;
        if (c == 2) run = take_bits(9) + 20;
        for (; run > 0 && i < lh5::literal_symbols; --run) code.lengths[i++] = 0;
    }
    clear_lengths(code.lengths, i, lh5::literal_symbols);
    build_code_table(code, nodes);
}

std::uint16_t next_code() {
    if (block_decoder.block_codes_left == 0) read_block_header();
    --block_decoder.block_codes_left;
    return look_up_code(literal_code(), tree_nodes());
}

std::uint16_t next_match_offset() {
    std::uint16_t p = look_up_code(aux_code(lh5::offset_symbols), tree_nodes());
    if (p == 0) return 0;
    return std::uint16_t(take_bits(p - 1) + (1u << (p - 1)));
}

void start_entry_decoding() {
    prime_bits();
    block_decoder.block_codes_left = 0;
    block_decoder.copy_left = 0;
}

void decode_chunk(std::uint32_t count, std::uint8_t* window) {
    if (count > lh5::window_size) count = lh5::window_size;
    std::uint32_t r = copy_match(window, 0, count);
    while (r < count) {
        std::uint16_t c = next_code();
        if (c < lh5::match_symbol_base) {
            window[r++] = std::uint8_t(c);
            continue;
        }
        std::uint16_t offset = next_match_offset();
        block_decoder.copy_left = std::uint16_t(c - lh5::match_length_offset);
        block_decoder.copy_source = std::uint16_t((r - offset - 1) & window_mask);
        r = copy_match(window, r, count);
    }
}
