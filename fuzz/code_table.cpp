// Fuzz target: build_code_table and look_up_code over arbitrary length sets and bit windows.
//
// Input: two bytes choosing the code's shape (symbols N and table bits B), then N bytes taken as
// lengths 0..20, then bit windows (u16, big-endian) to decode. Checks:
//   - the builder writes only the table and the nodes N .. 2N - 2 (each buffer allocated on its
//     own to its exact size for AddressSanitizer; nodes below N hold a canary that must stay);
//   - lengths above 16 are cut to 16 and the others kept; such a set, and an over-full one,
//     give a table of symbol 0 throughout;
//   - for a complete set, and an incomplete one without codes longer than B, every symbol's
//     canonical code decodes to that symbol and consumes exactly its length, whatever follows;
//   - any window reaches a symbol below N within 16 - B tree steps (walked here without the
//     lookup's guard), and decodes either to a symbol whose code begins the window or, where an
//     incomplete set leaves the pattern uncovered, to symbol 0.
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "decode/bit_input.h"
#include "decode/code_table.h"
#include "decode/lh5_constants.h"
#include "fuzz/fuzz_check.h"

namespace {

constexpr std::uint16_t canary = 0xBEEF;

struct Shape {
    std::uint16_t symbols;
    std::uint16_t table_bits;
};

Shape choose_shape(std::uint8_t byte, std::uint8_t next) {
    switch (byte % 4) {
    case 0:
        return {lh5::literal_symbols, lh5::literal_table_bits};
    case 1:
        return {lh5::length_symbols, lh5::aux_table_bits};
    case 2:
        return {lh5::offset_symbols, lh5::aux_table_bits};
    default: // any size up to the largest alphabet, either table width
        return {std::uint16_t(1 + (next + (byte >> 2) * 256) % lh5::literal_symbols),
                std::uint16_t((byte & 4) ? lh5::literal_table_bits : lh5::aux_table_bits)};
    }
}

// Decodes window with the builder's table as look_up_code does. The bit input holds the window
// and 16 bits behind it, so the count left tells how many bits the lookup consumed.
std::uint16_t look_up(const CodeTable& code, const TreeNodes& nodes, std::uint16_t window,
                      int* consumed) {
    BitInput input{};
    input.bits = BitWord(window) << (word_bits - 16) | BitWord(0xA53C) << (word_bits - 32);
    input.count = 32; // no lookup takes more than 16: no byte is ever asked for
    std::uint16_t symbol = look_up_code(code, nodes, &input);
    *consumed = 32 - input.count;
    return symbol;
}

// The walk of look_up_code without its guard: the number of tree steps a window takes, or -1
// when it ends on a node after 16 - B steps.
int raw_walk_steps(const CodeTable& code, const TreeNodes& nodes, std::uint16_t window) {
    std::uint16_t v = code.table[window >> (16 - code.table_bits)];
    if (v > entry_index_mask) return 0; // a short code, its length beside it
    int steps = 0;
    for (std::uint16_t probe = std::uint16_t(1u << (15 - code.table_bits));
         v >= code.symbols && probe != 0; probe = std::uint16_t(probe >> 1), ++steps) {
        FUZZ_CHECK(v < 2 * code.symbols - 1);
        v = (window & probe) ? nodes.on_one[v] : nodes.on_zero[v];
    }
    return v < code.symbols ? steps : -1;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 2) return 0;
    const Shape shape = choose_shape(data[0], data[1]);
    const std::uint16_t n = shape.symbols;
    const std::size_t table_entries = std::size_t(1) << shape.table_bits;
    data += 2;
    size -= 2;

    auto* lengths = static_cast<std::uint8_t*>(std::malloc(n));
    auto* table = static_cast<std::uint16_t*>(std::malloc(2 * table_entries));
    auto* on_zero = static_cast<std::uint16_t*>(std::malloc(2 * (2 * n - 1)));
    auto* on_one = static_cast<std::uint16_t*>(std::malloc(2 * (2 * n - 1)));
    std::uint8_t given[lh5::literal_symbols];
    for (std::uint16_t s = 0; s < n; ++s) given[s] = s < size ? data[s] % 21 : 0;
    std::memcpy(lengths, given, n);
    for (std::size_t i = 0; i < table_entries; ++i) table[i] = canary;
    for (int i = 0; i < 2 * n - 1; ++i) on_zero[i] = on_one[i] = canary;
    const std::size_t used = size < n ? size : n;
    data += used;
    size -= used;

    const CodeTable code{table, lengths, n, shape.table_bits};
    const TreeNodes nodes{on_zero, on_one};
    build_code_table(code, nodes, n);

    // The set as given: refused (a length above 16), over-full, or sound.
    bool refused = false;
    std::uint32_t space = 0;
    for (std::uint16_t s = 0; s < n; ++s) {
        if (given[s] > 16) refused = true;
        FUZZ_CHECK(lengths[s] == (given[s] > 16 ? 16 : given[s]));
        if (given[s] > 0 && given[s] <= 16) space += std::uint32_t(1) << (16 - given[s]);
    }
    for (std::uint16_t i = 0; i < n; ++i) FUZZ_CHECK(on_zero[i] == canary && on_one[i] == canary);
    if (refused || space > (1u << 16)) {
        for (std::size_t i = 0; i < table_entries; ++i) FUZZ_CHECK(table[i] == 0);
    } else {
        for (std::size_t i = 0; i < table_entries; ++i)
            FUZZ_CHECK((table[i] & entry_index_mask) < 2 * n - 1);
    }
    // A complete set's N - 1 nodes hold every long code; an incomplete one may need more than
    // its node range (such a set is damage: an encoder's codes are complete), so its long codes
    // may be dropped, and only its short codes must all decode.
    bool long_codes = false;
    for (std::uint16_t s = 0; s < n; ++s) long_codes |= lengths[s] > shape.table_bits;
    if (!refused && (space == (1u << 16) || (space < (1u << 16) && !long_codes))) {
        // Every canonical code, followed by bits from the input (or ones).
        std::uint32_t next = 0;
        std::size_t tail_at = 0;
        for (int length = 1; length <= 16; ++length) {
            for (std::uint16_t s = 0; s < n; ++s) {
                if (lengths[s] != length) continue;
                std::uint16_t tail = tail_at + 1 < size
                                         ? std::uint16_t(data[tail_at] << 8 | data[tail_at + 1])
                                         : 0xFFFF;
                tail_at += 2;
                std::uint16_t window = std::uint16_t(next | (tail >> length));
                int consumed = 0;
                FUZZ_CHECK(look_up(code, nodes, window, &consumed) == s);
                FUZZ_CHECK(consumed == length);
                next += std::uint32_t(1) << (16 - length);
            }
        }
    }

    // Arbitrary windows: bounded walks, and either a matching code or symbol 0.
    for (std::size_t at = 0; at + 1 < size; at += 2) {
        std::uint16_t window = std::uint16_t(data[at] << 8 | data[at + 1]);
        int steps = raw_walk_steps(code, nodes, window);
        FUZZ_CHECK(steps >= 0 && steps <= 16 - shape.table_bits);
        int consumed = 0;
        std::uint16_t symbol = look_up(code, nodes, window, &consumed);
        FUZZ_CHECK(symbol < n);
        FUZZ_CHECK(consumed == lengths[symbol]);
        if (!refused && space <= (1u << 16) && symbol != 0) {
            FUZZ_CHECK(lengths[symbol] > 0);
            // The symbol's own canonical code must begin the window.
            std::uint32_t first = 0;
            for (int length = 1; length < lengths[symbol]; ++length)
                for (std::uint16_t s = 0; s < n; ++s)
                    if (lengths[s] == length) first += std::uint32_t(1) << (16 - length);
            for (std::uint16_t s = 0; s < symbol; ++s)
                if (lengths[s] == lengths[symbol]) first += std::uint32_t(1) << (16 - lengths[s]);
            const int shift = 16 - lengths[symbol];
            FUZZ_CHECK(std::uint32_t(window >> shift) == (first >> shift));
        }
    }

    std::free(lengths);
    std::free(table);
    std::free(on_zero);
    std::free(on_one);
    return 0;
}
