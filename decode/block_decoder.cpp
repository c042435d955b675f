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

#include <cstring>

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

// Copies 1 to 16 bytes between ranges that do not overlap. Most matches are this short, and a
// call of memcpy costs more than their bytes: two fixed-size copies that meet or overlap in the
// middle write exactly [to, to + n), nothing beyond it.
inline void copy_short(std::uint8_t* to, const std::uint8_t* from, std::uint32_t n) {
    if (n >= 8) {
        std::uint64_t head, tail;
        std::memcpy(&head, from, 8);
        std::memcpy(&tail, from + n - 8, 8);
        std::memcpy(to, &head, 8);
        std::memcpy(to + n - 8, &tail, 8);
    } else if (n >= 4) {
        std::uint32_t head, tail;
        std::memcpy(&head, from, 4);
        std::memcpy(&tail, from + n - 4, 4);
        std::memcpy(to, &head, 4);
        std::memcpy(to + n - 4, &tail, 4);
    } else {
        to[0] = from[0];
        if (n > 1) to[1] = from[1];
        if (n > 2) to[2] = from[2];
    }
}

// Copies the next bytes of the current match, up to the chunk's end. The result is that of
// copying one byte at a time, forward, from the source index (wrapping from 8191 to 0), so that
// a distance shorter than the length repeats what the match has just written; it is done in
// runs that never read a byte before it is written:
//   - source below r (the source in this chunk): runs of at most the distance, which doubles
//     after every full run, as the bytes between source and r repeat with its period;
//   - source at or above r (the source in the window's older part, ahead of r): runs up to the
//     window's end, reading ahead of the writes.
// Returns the new r; copy_left and copy_source are left as the byte-wise copy leaves them.
inline std::uint32_t copy_match(std::uint8_t* window, std::uint32_t r, std::uint32_t count) {
    BlockDecoder& d = block_decoder;
    std::uint32_t left = d.copy_left;
    std::uint32_t source = d.copy_source;
    std::uint32_t n = count - r < left ? count - r : left;
    d.copy_left = std::uint16_t(left - n);
    d.copy_source = std::uint16_t((source + n) & window_mask);
    while (n != 0) {
        std::uint32_t run;
        if (source < r) {
            std::uint32_t distance = r - source;
            if (distance == 1) {
                std::memset(window + r, window[source], n);
                return r + n;
            }
            run = n < distance ? n : distance;
            if (run <= 16) {
                copy_short(window + r, window + source, run);
            } else {
                std::memcpy(window + r, window + source, run);
            }
        } else {
            run = lh5::window_size - source;
            if (run > n) run = n;
            std::memmove(window + r, window + source, run);
            source = (source + run) & window_mask;
        }
        r += run;
        n -= run;
    }
    return r;
}

// The chunk loop's form of the bit input. It reads the very same stream as consume_bits and
// take_bits, and asks the file for exactly the same fills at the same points, but holds up to
// 64 stream bits in a register so that most codes cost no byte-by-byte refill:
//
//   bits     the next count stream bits, left-aligned; the bits below them are 0
//   count    16..64 between operations, as bit_window is always 16 bits full
//
// Bytes are read ahead only from what the current fill has already put into the buffer, and
// only within the budget; when that is not possible (the last 8 bytes of a fill, the end of the
// budget) bytes are taken one at a time through fetch_input_byte exactly when the 16 bits need
// them, as BitInput does, so fills, the 0xFF tail and the 0x00 tail happen as there. When the
// loop hands over (to a block header, at the end of a chunk), the whole bytes read ahead are
// given back to the buffer and BitInput takes over with the same bit_window, last byte, spare
// bits, budget and buffer position that it would have had by itself.
struct FastBits {
    std::uint64_t bits;
    int count;
    const std::uint8_t* buffer;
    std::uint32_t position, fill, budget;
};

FastBits load_fast_bits() {
    const BitInput& in = bit_input;
    FastBits f;
    int spare = in.spare_bits;
    std::uint64_t spare_value = std::uint64_t(in.last_byte & ((1u << spare) - 1));
    f.bits = std::uint64_t(in.bit_window) << 48 | spare_value << (48 - spare);
    f.count = 16 + spare;
    f.buffer = in.buffer;
    f.position = in.position;
    f.fill = in.fill;
    f.budget = in.budget;
    return f;
}

void store_fast_bits(FastBits f) {
    // Every whole byte past the 16 window bits and the spare bits was read ahead from the
    // buffer in this fill, the most recent ones last: give them back.
    int ahead = (f.count - 16) >> 3;
    f.position -= std::uint32_t(ahead);
    f.budget += std::uint32_t(ahead);
    f.count -= 8 * ahead;
    int spare = f.count - 16;
    BitInput& in = bit_input;
    in.bit_window = std::uint16_t(f.bits >> 48);
    in.spare_bits = std::uint16_t(spare);
    // The last byte taken ends where the spare bits end; its other bits are the window's last.
    in.last_byte = std::uint8_t(f.bits >> (48 - spare));
    in.position = std::uint16_t(f.position);
    in.budget = f.budget;
}

// Byte by byte, as consume_bits does: the fill's last bytes, fills, and the two tails.
[[gnu::noinline]] FastBits slow_refill(FastBits f) {
    bit_input.position = std::uint16_t(f.position);
    while (f.count < 16) {
        std::uint8_t byte = 0;
        if (f.budget != 0) {
            --f.budget;
            byte = fetch_input_byte();
        }
        f.bits |= std::uint64_t(byte) << (56 - f.count);
        f.count += 8;
    }
    f.position = bit_input.position;
    f.fill = bit_input.fill;
    f.buffer = bit_input.buffer;
    return f;
}

inline std::uint64_t load_big_endian_64(const std::uint8_t* p) {
#if defined(__GNUC__) && defined(__BYTE_ORDER__) && __BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__
    std::uint64_t word;
    std::memcpy(&word, p, sizeof word);
    return __builtin_bswap64(word);
#else
    std::uint64_t word = 0;
    for (int i = 0; i < 8; ++i) word = word << 8 | p[i];
    return word;
#endif
}

inline void refill(FastBits& f) {
    if (f.count >= 32) return;
    if (f.fill - f.position >= 8 && f.budget >= 8) {
        std::uint64_t word = load_big_endian_64(f.buffer + f.position);
        int take = (64 - f.count) >> 3; // 4..6 whole bytes fit
        word &= ~std::uint64_t(0) << (64 - 8 * take);
        f.bits |= word >> f.count;
        f.position += std::uint32_t(take);
        f.budget -= std::uint32_t(take);
        f.count += 8 * take;
    } else if (f.count < 16) {
        f = slow_refill(f);
    }
}

inline void fast_consume(FastBits& f, int n) {
    f.bits <<= n;
    f.count -= n;
    refill(f);
}

inline std::uint32_t fast_take(FastBits& f, int n) {
    std::uint32_t value = std::uint32_t(f.bits >> (64 - n)); // n is 1..12 here
    fast_consume(f, n);
    return value;
}

// look_up_code on the register form.
inline std::uint16_t fast_look_up(FastBits& f, const CodeTable& code, const TreeNodes& nodes) {
    const std::uint32_t window = std::uint32_t(f.bits >> 48);
    std::uint16_t v = code.table[window >> (16 - code.table_bits)];
    if (v >= code.symbols) {
        std::uint32_t probe = 1u << (15 - code.table_bits);
        while (v >= code.symbols && probe != 0) {
            v = (window & probe) ? nodes.on_one[v] : nodes.on_zero[v];
            probe >>= 1;
        }
        if (v >= code.symbols) v = 0;
    }
    fast_consume(f, code.lengths[v]);
    return v;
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
    if (r == count) return;

    const CodeTable literals = literal_code();
    const CodeTable offsets = aux_code(lh5::offset_symbols);
    const TreeNodes nodes = tree_nodes();
    FastBits bits = load_fast_bits();
    std::uint16_t codes_left = block_decoder.block_codes_left;
    while (r < count) {
        if (codes_left == 0) {
            store_fast_bits(bits);
            read_block_header();
            codes_left = block_decoder.block_codes_left;
            bits = load_fast_bits();
        }
        --codes_left;
        std::uint16_t c = fast_look_up(bits, literals, nodes);
        if (c < lh5::match_symbol_base) {
            window[r++] = std::uint8_t(c);
            continue;
        }
        std::uint32_t p = fast_look_up(bits, offsets, nodes);
        std::uint32_t offset = p <= 1 ? p : fast_take(bits, int(p - 1)) + (1u << (p - 1));
        block_decoder.copy_left = std::uint16_t(c - lh5::match_length_offset);
        block_decoder.copy_source = std::uint16_t((r - offset - 1) & window_mask);
        r = copy_match(window, r, count);
    }
    block_decoder.block_codes_left = codes_left;
    store_fast_bits(bits);
}
