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

#include "decode/decoder_form.h"

namespace {

constexpr std::uint32_t window_mask = lh5::window_mask;

// Bits of a length inside a length set: 000..110 for 0..6, then 111 followed by k 1-bits and a
// 0-bit for 7 + k. Within the 16-bit window k can reach 13 (a length of 20 taking 17 bits).
// The bits of 7 + k go in two steps, the 3 and then the rest, as 20 takes 17 bits.
std::uint16_t read_set_length(BitInput* in) {
    const std::uint16_t window = peek_bits(in);
    std::uint16_t length = window >> 13;
    consume_bits(in, 3);
    if (length == 7) {
        for (std::uint16_t probe = 0x1000; window & probe; probe >>= 1) ++length;
        consume_bits(in, length - 6);
    }
    return length > lh5::max_code_length ? lh5::max_code_length : length;
}

void read_block_header(Decoder* d) {
    d->block.block_codes_left = take_bits(&d->input, lh5::block_count_bits);
    read_length_set(d, lh5::length_symbols, lh5::length_count_bits, lh5::length_zero_run_index);
    read_literal_lengths(d);
    read_length_set(d, lh5::offset_symbols, lh5::offset_count_bits, -1);
}

// Copies 1 to 16 bytes between ranges that do not overlap. Most matches are this short, and a
// call of memcpy costs more than their bytes: two fixed-size copies that meet or overlap in the
// middle write exactly [to, to + n), nothing beyond it. Where a pointer has 32 bits (the DOS
// stub) an 8-byte move is a pair of moves, and the fixed-size copies cost more bytes than they
// win: memcpy does them all there.
inline void copy_short(std::uint8_t* to, const std::uint8_t* from, std::uint32_t n) {
    if (sizeof(void*) < 8) {
        std::memcpy(to, from, n);
    } else if (n >= 8) {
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
inline std::uint32_t copy_match(BlockDecoder* block, std::uint8_t* window, std::uint32_t r,
                                std::uint32_t count) {
    BlockDecoder& d = *block;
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

// The wide loop, in the fast forms (decode/decoder_form.h) with a 64-bit word: the bits are
// topped up once per code instead of after every field. One code and, for a match, its offset
// code and extra bits take at most 16 + 16 + 12 = 44 bits; a top-up leaves at least 56. It runs
// while the fill holds a whole word more and the budget allows it (so it never asks for a fill
// nor reads past the budget) and while a match of any length ends inside the chunk; the last
// bytes of a fill, the end of the budget and the chunk's end go code by code over the BitInput.
constexpr bool wide_loop = decoder_form::fast && word_bits == 64;
constexpr int wide_code_bits = 2 * lh5::max_code_length + lh5::offset_symbols - 2;
static_assert(word_bits - 8 - wide_code_bits >= 0 || !wide_loop,
              "a top-up must leave room for a whole code");

[[gnu::always_inline]] inline BitWord load_big_endian(const std::uint8_t* p) {
    BitWord word;
    std::memcpy(&word, p, sizeof word);
#if defined(__BYTE_ORDER__) && __BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__
    if constexpr (sizeof word == 8) {
        word = BitWord(__builtin_bswap64(std::uint64_t(word)));
    } else {
        word = BitWord(__builtin_bswap32(std::uint32_t(word)));
    }
#endif
    return word;
}

// The bit input's bits, count and position inside the wide loop, in locals the compiler keeps
// in registers; position as a pointer. Below count the bits hold the next stream bits, not 0,
// until the loop ends.
struct WideBits {
    BitWord bits;
    int count;
    const std::uint8_t* next;
};

// Adds the whole bytes that fit (count is 0..63 before, 56..63 after). The bits it adds below
// the whole bytes are those the next top-up adds again, so they need no clearing.
[[gnu::always_inline]] inline void top_up(WideBits& w) {
    w.bits |= load_big_endian(w.next) >> w.count;
    w.next += (word_bits - 1 - w.count) >> 3;
    w.count |= word_bits - 8;
}

[[gnu::always_inline]] inline void wide_consume(WideBits& w, int n) {
    w.bits <<= n;
    w.count -= n;
}

// look_up_code without the refill: the top-up has brought the bits already.
[[gnu::always_inline]] inline std::uint16_t wide_look_up(WideBits& w, const CodeTable& code,
                                                         const TreeNodes& nodes) {
    const std::uint32_t window = std::uint32_t(w.bits >> (word_bits - 16));
    std::uint16_t v = code.table[window >> (16 - code.table_bits)];
    if (__builtin_expect(v > entry_index_mask, 1)) {
        wide_consume(w, v >> entry_length_shift);
        return std::uint16_t(v & entry_index_mask);
    }
    v = resolve_long_code(v, std::uint16_t(window), code, nodes);
    wide_consume(w, code.lengths[v]);
    return v;
}

// Fixed-size moves of 16 or 8 bytes, forward, for a match whose source lies at least that far
// behind the bytes written (or does not overlap them): each move reads only bytes written
// before it, and the last one, placed to end at the match's end, reads only bytes the others
// have written. Nothing past the match is written, since the window there still holds the
// history that later matches of the chunk read.
template <std::uint32_t Step>
inline void copy_steps(std::uint8_t* to, const std::uint8_t* from, std::uint32_t n) {
    std::uint8_t moved[Step];
    std::uint32_t i = 0;
    for (; i + Step <= n; i += Step) {
        std::memcpy(moved, from + i, Step);
        std::memcpy(to + i, moved, Step);
    }
    if (i < n) {
        std::memcpy(moved, from + n - Step, Step);
        std::memcpy(to + n - Step, moved, Step);
    }
}

// In the tool's form, a match of up to 16 bytes from at least 16 back is one 16-byte move with
// no test of its length: the 16 bytes after the match are read first and put back after it, as
// the window there still holds history. The wide loop leaves room for them before the chunk's
// end (a whole match of 256 fits). Longer ones move 16 bytes a step there; in the stub, whose
// code has no vector registers, a 16-byte move is two 8-byte ones, and 8-byte steps do as well.
constexpr bool wide_copies = decoder_form::fast;

[[gnu::always_inline]] inline void copy_sixteen(std::uint8_t* to, const std::uint8_t* from,
                                                std::uint32_t n) {
    std::uint8_t moved[16], kept[16];
    std::memcpy(moved, from, 16);
    std::memcpy(kept, to + n, 16);
    std::memcpy(to, moved, 16);
    std::memcpy(to + n, kept, 16);
}

// A whole match of n bytes (3..256) that ends inside the chunk, with the result of the
// byte-wise copy; the forms it has no short way for (distances below 8, a source that wraps
// round the window's end) go through copy_match.
inline std::uint32_t copy_whole_match(BlockDecoder* block, std::uint8_t* window, std::uint32_t r,
                                      std::uint32_t source, std::uint32_t n, std::uint32_t count) {
    std::uint8_t* to = window + r;
    const std::uint8_t* from = window + source;
    bool done = true;
    if (source < r) {
        const std::uint32_t distance = r - source;
        if (wide_copies && distance >= 16 && n <= 16) {
            copy_sixteen(to, from, n);
        } else if (distance >= n && n <= 16) {
            copy_short(to, from, n);
        } else if (SFX_DECODER_FORM == SFX_DECODER_WIDE && distance >= 16) {
            copy_steps<16>(to, from, n);
        } else if (distance >= 8) {
            copy_steps<8>(to, from, n);
        } else {
            done = false;
        }
    } else if (source + n <= lh5::window_size) {
        // Ahead of the writes: what memmove does is what the byte-wise copy does.
        if (n <= 16) {
            copy_short(to, from, n);
        } else {
            std::memmove(to, from, n);
        }
    } else {
        done = false;
    }
    if (!done) {
        block->copy_left = std::uint16_t(n);
        block->copy_source = std::uint16_t(source);
        return copy_match(block, window, r, count);
    }
    block->copy_source = std::uint16_t((source + n) & window_mask);
    return r + n;
}

// The literal/length code's next symbol, its bits consumed, from the table entry that the top 12
// bits gave (a short code's carries its length).
[[gnu::always_inline]] inline std::uint16_t
wide_symbol(WideBits& w, std::uint16_t v, const CodeTable& code, const TreeNodes& nodes) {
    if (__builtin_expect(v > entry_index_mask, 1)) {
        wide_consume(w, v >> entry_length_shift);
        return std::uint16_t(v & entry_index_mask);
    }
    v = resolve_long_code(v, std::uint16_t(w.bits >> (word_bits - 16)), code, nodes);
    wide_consume(w, code.lengths[v]);
    return v;
}

// A short literal's table entry: the length beside it, the symbol below 256.
inline bool short_literal(std::uint16_t v) {
    return v > entry_index_mask && (v & entry_index_mask) < lh5::match_symbol_base;
}

// Codes of the block under way while the wide loop's conditions hold; returns the new r. On
// return the input is again as BitInput has it: 0 below count, at least 16 bits.
//
// The conditions cost one test a code: the codes allowed (steps) are the block's codes left or,
// when fewer, those the fill's words surely hold, as a top-up takes at most 7 bytes; when they
// are spent the loop works them out again. A literal after a literal needs no top-up (16 bits
// taken of at least 56), so it is taken at once; and the next code's table entry is looked up
// before the match is copied, from bits that the top-up does not change.
std::uint32_t decode_wide(BitInput* in, const CodeTable& literals, const CodeTable& offsets,
                          const TreeNodes& nodes, BlockDecoder* block, std::uint8_t* window,
                          std::uint32_t r, std::uint32_t count, std::uint16_t* codes_left) {
    // A word can be read while both the fill and the budget hold one more.
    std::uint32_t room = std::uint32_t(in->fill - in->position);
    if (in->budget < room) room = in->budget;
    // Called only where a word and a whole match fit.
    // A full word (a top-up can leave 64 bits) gives its last byte back, so that the loop's
    // top-up shifts by less than a word.
    if (in->count == word_bits) {
        in->bits &= ~BitWord(0) << 8;
        in->count -= 8;
        --in->position;
        ++in->budget;
        ++room;
    }
    const std::uint8_t* start = in->bytes + in->position;
    const std::uint8_t* last_read = start + (room - word_bytes);
    const std::uint32_t last_r = count - lh5::max_match;
    const std::uint16_t* const literal_table = literals.table;
    const std::uint16_t* const offset_table = offsets.table;
    constexpr int literal_shift = word_bits - lh5::literal_table_bits;
    constexpr int offset_shift = word_bits - lh5::aux_table_bits;
    WideBits w{in->bits, in->count, start};
    std::uint32_t left = *codes_left;
    while (left != 0 && r <= last_r && w.next <= last_read) {
        std::uint32_t steps = std::uint32_t(last_read - w.next) / 7 + 1;
        if (steps > left) steps = left;
        left -= steps;
        // At least 16 bits are held: enough for the first entry, which the top-up keeps.
        std::uint16_t v = literal_table[w.bits >> literal_shift];
        while (steps != 0 && r <= last_r) {
            --steps;
            top_up(w);
            std::uint16_t c = wide_symbol(w, v, literals, nodes);
            v = literal_table[w.bits >> literal_shift];
            if (c < lh5::match_symbol_base) {
                window[r++] = std::uint8_t(c);
                if (steps == 0 || !short_literal(v)) continue;
                --steps;
                wide_consume(w, v >> entry_length_shift);
                window[r++] = std::uint8_t(v);
                v = literal_table[w.bits >> literal_shift];
                continue;
            }
            // Offset symbol p: 0 and 1 stand for themselves, p >= 2 is 2^(p-1) plus p - 1 bits.
            const std::uint32_t p =
                wide_symbol(w, offset_table[w.bits >> offset_shift], offsets, nodes);
            const int extra = int(p) - (p != 0);
            const std::uint32_t offset =
                (std::uint32_t(p != 0) << extra) + std::uint32_t((w.bits >> 1) >> (63 - extra));
            wide_consume(w, extra);
            v = literal_table[w.bits >> literal_shift];
            r = copy_whole_match(block, window, r, (r - offset - 1) & window_mask,
                                 std::uint32_t(c - lh5::match_length_offset), count);
        }
        left += steps;
    }
    *codes_left = std::uint16_t(left);
    const std::uint32_t taken = std::uint32_t(w.next - start);
    in->bits = w.bits & ~(~BitWord(0) >> w.count);
    in->count = w.count;
    in->position = std::uint16_t(in->position + taken);
    in->budget -= taken;
    if (in->count < 16) top_up_input(in);
    return r;
}

} // namespace

CodeTable literal_code(const Decoder* d) {
    return CodeTable{d->buffers.literal_table, d->buffers.literal_lengths, lh5::literal_symbols,
                     lh5::literal_table_bits};
}

CodeTable aux_code(const Decoder* d, std::uint16_t symbols) {
    return CodeTable{d->buffers.aux_table, d->buffers.aux_lengths, symbols, lh5::aux_table_bits};
}

TreeNodes tree_nodes(const Decoder* d) {
    return TreeNodes{d->buffers.on_zero, d->buffers.on_one};
}

void read_length_set(Decoder* d, int set_size, int count_bits, int zero_run_index) {
    BitInput* in = &d->input;
    const CodeTable code = aux_code(d, std::uint16_t(set_size));
    int n = take_bits(in, count_bits);
    if (n == 0) {
        fill_code_table(code, take_bits(in, count_bits));
        return;
    }
    if (n > set_size) n = set_size;
    int i = 0;
    while (i < n) {
        code.lengths[i++] = std::uint8_t(read_set_length(in));
        if (i == zero_run_index) {
            int run = take_bits(in, 2);
            for (; run > 0 && i < set_size; --run) code.lengths[i++] = 0;
        }
    }
    build_code_table(code, tree_nodes(d), i);
}

void read_literal_lengths(Decoder* d) {
    BitInput* in = &d->input;
    const CodeTable code = literal_code(d);
    const CodeTable length_code = aux_code(d, lh5::length_symbols);
    const TreeNodes nodes = tree_nodes(d);
    int n = take_bits(in, lh5::literal_count_bits);
    if (n == 0) {
        fill_code_table(code, take_bits(in, lh5::literal_count_bits));
        return;
    }
    if (n > lh5::literal_symbols) n = lh5::literal_symbols;
    int i = 0;
    while (i < n) {
        std::uint16_t c = look_up_code(length_code, nodes, in);
        if (c >= 3) {
            code.lengths[i++] = std::uint8_t(c - 2);
            continue;
        }
        int run = 1;
        if (c == 1) run = take_bits(in, 4) + 3;
        if (c == 2) run = take_bits(in, 9) + 20;
        for (; run > 0 && i < lh5::literal_symbols; --run) code.lengths[i++] = 0;
    }
    build_code_table(code, nodes, i);
}

std::uint16_t next_code(Decoder* d) {
    if (d->block.block_codes_left == 0) read_block_header(d);
    --d->block.block_codes_left;
    return look_up_code(literal_code(d), tree_nodes(d), &d->input);
}

std::uint16_t next_match_offset(Decoder* d) {
    std::uint16_t p = look_up_code(aux_code(d, lh5::offset_symbols), tree_nodes(d), &d->input);
    if (p == 0) return 0;
    return std::uint16_t(take_bits(&d->input, p - 1) + (1u << (p - 1)));
}

void start_entry_decoding(Decoder* d) {
    prime_bits(&d->input);
    d->block.block_codes_left = 0;
    d->block.copy_left = 0;
}

void decode_chunk(Decoder* d, std::uint32_t count, std::uint8_t* window) {
    if (count > lh5::window_size) count = lh5::window_size;
    BlockDecoder* block = &d->block;
    std::uint32_t r = copy_match(block, window, 0, count);
    if (r == count) return;

    BitInput* in = &d->input;
    const CodeTable literals = literal_code(d);
    const CodeTable offsets = aux_code(d, lh5::offset_symbols);
    const TreeNodes nodes = tree_nodes(d);
    std::uint16_t codes_left = block->block_codes_left;
    while (r < count) {
        if (codes_left == 0) {
            // A count read as 0 stands for 65536 codes: the code below comes first.
            read_block_header(d);
            codes_left = block->block_codes_left;
        } else if (wide_loop && r + lh5::max_match <= count &&
                   std::uint32_t(in->fill - in->position) >= word_bytes &&
                   in->budget >= word_bytes) {
            // Entered again only once its conditions hold again: after a header, or once the
            // codes below have crossed into the next fill.
            r = decode_wide(in, literals, offsets, nodes, block, window, r, count, &codes_left);
            continue;
        }
        --codes_left;
        std::uint16_t c = look_up_code(literals, nodes, in);
        if (c < lh5::match_symbol_base) {
            window[r++] = std::uint8_t(c);
            continue;
        }
        std::uint32_t p = look_up_code(offsets, nodes, in);
        std::uint32_t offset = p <= 1 ? p : take_bits(in, int(p - 1)) + (1u << (p - 1));
        block->copy_left = std::uint16_t(c - lh5::match_length_offset);
        block->copy_source = std::uint16_t((r - offset - 1) & window_mask);
        r = copy_match(block, window, r, count);
    }
    block->block_codes_left = codes_left;
    settle_input(in);
}
