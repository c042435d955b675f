// The table builder.
//
// Canonical codes are fixed by their lengths alone: codes go out shortest first and, within one
// length, by symbol number, each the previous one plus one. Held left-aligned in 16 bits, the
// first code of every length is the running sum of the code space of the shorter lengths, so a
// count per length gives every code without sorting.
//
// A code of len <= B bits covers 2^(B - len) consecutive table entries. Longer codes all lie
// above the short ones (they come later in canonical order), from the entry first_free up; that
// area starts cleared, and each long code walks from its entry down len - B levels of the tree,
// creating nodes on its way where the slot is still 0, and stores its symbol in the last slot.
// A slot of 0 can only mean "no node yet" there: node numbers start at N, and in a prefix code
// no code passes through the slot where another one ends.
//
// The lengths are never trusted: they are counted and their code space checked before anything
// is filled, so an over-full set never runs the short-code fill past the table, and node
// creation stops at the code's own node range.
#include "decode/code_table.h"

#include <cstring>

#include "decode/decoder_buffers.h"

namespace {

constexpr int max_length = lh5::max_code_length;
constexpr std::uint32_t code_space = std::uint32_t(1) << max_length; // 2^16

// Eight entries a step, four a store: every block fills its whole tables, and on small
// files that fill would be most of the decoding time.
void fill_table(const CodeTable& code, std::uint32_t first, std::uint32_t end,
                std::uint16_t value) {
    std::uint64_t four = value;
    four |= four << 16;
    four |= four << 32;
    std::uint16_t* at = code.table + first;
    std::uint16_t* const stop = code.table + end;
    // Where a pointer has 32 bits (the DOS stub) the wide stores are pairs of moves and shifts,
    // and cost more bytes than they win: entry by entry there.
    for (std::ptrdiff_t eights = sizeof(void*) < 8 ? 0 : (stop - at) >> 3; eights > 0;
         --eights, at += 8) {
        std::memcpy(at, &four, sizeof four);
        std::memcpy(at + 4, &four, sizeof four);
    }
    while (at < stop) *at++ = value;
}

// Walks a long code down from its table entry, creating nodes as needed, and stores the symbol
// in the slot where the code ends. A code that meets a symbol on its way (no prefix code does) or
// that would need a node past the code's range is dropped.
void place_long_code(const CodeTable& code, const TreeNodes& nodes, std::uint32_t left_aligned,
                     int length, std::uint16_t symbol, std::uint16_t* next_node,
                     std::uint16_t node_end) {
    const int shift = max_length - code.table_bits;
    const std::uint32_t probe = std::uint32_t(1) << (15 - code.table_bits);
    std::uint16_t* slot = &code.table[left_aligned >> shift];
    for (int level = code.table_bits; level < length; ++level) {
        if (*slot == 0) {
            if (*next_node >= node_end) return;
            nodes.on_zero[*next_node] = 0;
            nodes.on_one[*next_node] = 0;
            *slot = (*next_node)++;
        } else if (*slot < code.symbols || *slot > entry_index_mask) {
            return;
        }
        std::uint16_t node = *slot;
        slot = (left_aligned & probe) ? &nodes.on_one[node] : &nodes.on_zero[node];
        left_aligned <<= 1;
    }
    *slot = symbol;
}

} // namespace

void fill_code_table(const CodeTable& code, std::uint16_t symbol) {
    std::memset(code.lengths, 0, code.symbols);
    if (symbol >= code.symbols) symbol = 0;
    fill_table(code, 0, std::uint32_t(1) << code.table_bits, symbol);
}

void build_code_table(const CodeTable& code, const TreeNodes& nodes, int used) {
    const int bits = code.table_bits;
    const int shift = max_length - bits;
    const std::uint32_t table_entries = std::uint32_t(1) << bits;
    // In locals: the stores below could otherwise be taken to change code itself, and every
    // symbol's step would load them again.
    std::uint8_t* const lengths = code.lengths;
    const int symbols = code.symbols;
    if (used > symbols) used = symbols;
    std::memset(lengths + used, 0, std::size_t(symbols - used));

    // 1. Count the lengths. A set with a length above 16 is refused, and those lengths are cut
    //    to 16 so that no lookup ever consumes more bits than the window holds.
    std::uint32_t count[max_length + 1] = {};
    bool refused = false;
    for (int s = 0; s < used; ++s) {
        if (lengths[s] > max_length) {
            lengths[s] = max_length;
            refused = true;
        }
        ++count[lengths[s]];
    }
    if (refused) {
        fill_table(code, 0, table_entries, 0);
        return;
    }

    // 2. First code of every length, left-aligned. The sums run in 32 bits, so an over-full set
    //    shows as a total above 2^16 instead of wrapping round.
    std::uint32_t next_code[max_length + 2];
    next_code[1] = 0;
    for (int length = 1; length <= max_length; ++length)
        next_code[length + 1] = next_code[length] + (count[length] << (max_length - length));
    if (next_code[max_length + 1] > code_space) {
        fill_table(code, 0, table_entries, 0);
        return;
    }

    // 3. Clear the long-code area: everything above the short codes. When the short codes fill
    //    the table, first_free is the table's end and nothing is cleared.
    const std::uint32_t first_free = next_code[bits + 1] >> shift;
    fill_table(code, first_free, table_entries, 0);

    // 4. Place every symbol, in symbol order.
    std::uint16_t next_node = std::uint16_t(symbols);
    std::uint32_t node_end = 2u * std::uint32_t(symbols) - 1;
    if (node_end > lh5::tree_node_entries) node_end = lh5::tree_node_entries;
    for (int s = 0; s < used; ++s) {
        const int length = lengths[s];
        if (length == 0) continue;
        const std::uint32_t left_aligned = next_code[length];
        next_code[length] += std::uint32_t(1) << (max_length - length);
        if (length <= bits) {
            const std::uint32_t first = left_aligned >> shift;
            const std::uint16_t entry =
                packed_lengths ? std::uint16_t(s | length << entry_length_shift) : std::uint16_t(s);
            fill_table(code, first, first + (std::uint32_t(1) << (bits - length)), entry);
        } else {
            place_long_code(code, nodes, left_aligned, length, std::uint16_t(s), &next_node,
                            std::uint16_t(node_end));
        }
    }
}
