// The table builder and the lookup: the worked example, complete codes with and without long
// codes, and unsound length sets, which must stay inside the table and the code's node range.
#include <gtest/gtest.h>

#include <random>
#include <vector>

#include "decode/code_table.h"
#include "decode/decoder_buffers.h"
#include "tests/decode/decode_helpers.h"
#include "tests/support/test_support.h"

namespace {

constexpr std::uint16_t guard = 0xBEEF;
constexpr int guard_entries = 64;

// A table, lengths and node arrays with guard entries on both sides of each.
struct Code {
    int symbols, bits;
    std::vector<std::uint16_t> table_store, zero_store, one_store;
    std::vector<std::uint8_t> lengths;
    Code(const std::vector<int>& lens, int table_bits)
        : symbols(int(lens.size())), bits(table_bits),
          table_store((1u << table_bits) + 2 * guard_entries, guard),
          zero_store(lh5::tree_node_entries + 2 * guard_entries, guard),
          one_store(lh5::tree_node_entries + 2 * guard_entries, guard),
          lengths(lens.begin(), lens.end()) {}
    std::uint16_t* table() { return table_store.data() + guard_entries; }
    // The symbol or node of an entry, without the length some builds keep beside a symbol.
    int entry(int i) { return table()[i] & entry_index_mask; }
    int entry_length(int i) { return table()[i] >> entry_length_shift; }
    CodeTable code() {
        return CodeTable{table(), lengths.data(), std::uint16_t(symbols), std::uint16_t(bits)};
    }
    TreeNodes nodes() {
        return TreeNodes{zero_store.data() + guard_entries, one_store.data() + guard_entries};
    }
    void build() { build_code_table(code(), nodes(), symbols); }
    // Decodes from a given window with the 16 bits 0xA55A behind it; returns the symbol and
    // the number of bits consumed, told by the new window (0..16; -1 when no count fits).
    std::pair<int, int> look_up(std::uint16_t window, int expected_length = -1) {
        BitInput& in = run_decoder.input;
        in.bits = BitWord(window) << (word_bits - 16) | BitWord(0xA55A) << (word_bits - 32);
        in.count = 32; // no lookup takes more than 16: no byte is asked for
        in.fill = 1;
        in.position = 1;
        in.budget = 0;
        int v = look_up_code(code(), nodes(), &run_decoder.input);
        auto after = [&](int n) {
            std::uint32_t stream = (std::uint32_t(window) << 16) | 0xA55A;
            return std::uint16_t(stream >> (16 - n));
        };
        if (expected_length >= 0)
            return {v,
                    after(expected_length) == peek_bits(&run_decoder.input) ? expected_length : -1};
        for (int n = 0; n <= 16; ++n)
            if (after(n) == peek_bits(&run_decoder.input)) return {v, n};
        return {v, -1};
    }
    void expect_guards_intact() {
        for (auto* store : {&table_store, &zero_store, &one_store}) {
            for (int i = 0; i < guard_entries; ++i) {
                EXPECT_EQ((*store)[std::size_t(i)], guard);
                EXPECT_EQ((*store)[store->size() - 1 - std::size_t(i)], guard);
            }
        }
    }
    // Node slots written outside [N, 2N - 1) are a fault: other codes' nodes live there.
    void expect_nodes_in_range() {
        for (int i = 0; i < int(lh5::tree_node_entries); ++i) {
            if (i >= symbols && i < 2 * symbols - 1) continue;
            EXPECT_EQ(nodes().on_zero[i], guard) << "node " << i;
            EXPECT_EQ(nodes().on_one[i], guard) << "node " << i;
        }
    }
};

// Every symbol's canonical code, with random bits after it, decodes to the symbol and consumes
// exactly its length.
void expect_codes_decode(Code& c, std::mt19937& rng) {
    std::vector<int> lens(c.lengths.begin(), c.lengths.end());
    auto codes = lh5test::canonical_codes(lens);
    for (int s = 0; s < c.symbols; ++s) {
        int len = lens[std::size_t(s)];
        if (len == 0) continue;
        for (int trial = 0; trial < 4; ++trial) {
            std::uint16_t tail = std::uint16_t(rng() & ((1u << (16 - len)) - 1));
            std::uint16_t window = std::uint16_t((codes[std::size_t(s)] << (16 - len)) | tail);
            auto [v, consumed] = c.look_up(window, len);
            ASSERT_EQ(v, s) << "window " << window;
            ASSERT_EQ(consumed, len) << "symbol " << s;
        }
    }
}

class CodeTableTest : public ::testing::Test {
  protected:
    std::mt19937 rng{lh5test::test_seed()};
};

TEST_F(CodeTableTest, WorkedExample) {
    // N = 4, B = 2, lengths 2, 1, 3, 3: codes 10, 0, 110, 111.
    Code c({2, 1, 3, 3}, 2);
    c.build();
    EXPECT_EQ(c.entry(0), 1);
    EXPECT_EQ(c.entry(1), 1);
    EXPECT_EQ(c.entry(2), 0);
    EXPECT_EQ(c.table()[3], 4) << "node 4 in the cleared entry, with no length";
    // A short code's entry carries its length where the build packs them, else nothing.
    EXPECT_EQ(c.entry_length(0), packed_lengths ? 1 : 0);
    EXPECT_EQ(c.entry_length(2), packed_lengths ? 2 : 0);
    EXPECT_EQ(c.nodes().on_zero[4], 2);
    EXPECT_EQ(c.nodes().on_one[4], 3);
    EXPECT_EQ(c.nodes().on_zero[5], guard) << "only one node";
    EXPECT_EQ(c.look_up(0xC000, 3), (std::pair<int, int>{2, 3}));
    EXPECT_EQ(c.look_up(0xE000, 3), (std::pair<int, int>{3, 3}));
    EXPECT_EQ(c.look_up(0x8000, 2), (std::pair<int, int>{0, 2}));
    EXPECT_EQ(c.look_up(0x7FFF, 1), (std::pair<int, int>{1, 1}));
}

TEST_F(CodeTableTest, ShortCodesCoveringTheTableClearNothingAndMakeNoNode) {
    // Lengths 1, 2, ..., 7, 8, 8 (complete, all within B = 8): one 1-bit symbol fills half the
    // table, each 8-bit one a single entry.
    std::vector<int> lens = {1, 2, 3, 4, 5, 6, 7, 8, 8, 0, 0, 0, 0, 0};
    Code c(lens, 8);
    c.build();
    int half = 0, single = 0;
    for (int i = 0; i < 256; ++i) {
        ASSERT_LT(c.entry(i), 14) << "entry " << i << " left unset";
        if (c.entry(i) == 0) ++half;
        if (c.entry(i) == 8) ++single;
    }
    EXPECT_EQ(half, 128);
    EXPECT_EQ(single, 1);
    for (int i = 0; i < int(lh5::tree_node_entries); ++i)
        ASSERT_EQ(c.nodes().on_zero[i], guard) << "a node was made";
    expect_codes_decode(c, rng);
}

TEST_F(CodeTableTest, CompleteCodesDecodeEverySymbol) {
    struct Case {
        const char* name;
        std::vector<int> lengths;
        int bits;
    };
    std::vector<int> deep(510, 0); // lengths 1..15, then two of 16: codes of 13-16 bits
    for (int s = 0; s < 15; ++s) deep[std::size_t(s) * 30] = s + 1;
    deep[451] = deep[509] = 16;
    std::vector<int> zero_long = deep; // symbol 0 with a 16-bit code: a leaf holding 0
    std::swap(zero_long[0], zero_long[509]);
    std::vector<bool> all(510, true);
    std::vector<int> flat = lh5test::flat_lengths(all);                    // 9 bits, no long code
    std::vector<int> offsets = {0, 2, 3, 9, 9, 9, 9, 4, 5, 6, 7, 9, 9, 9}; // B = 8, long 9s
    const Case cases[] = {
        {"literal/length, 13 to 16 bits", deep, 12},
        {"symbol 0 long", zero_long, 12},
        {"510 symbols of 8 and 9 bits", flat, 12},
        {"offset code with 9-bit codes", offsets, 8},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.name);
        Code c(k.lengths, k.bits);
        c.build();
        expect_codes_decode(c, rng);
        c.expect_guards_intact();
        c.expect_nodes_in_range();
    }
}

TEST_F(CodeTableTest, OffsetCodeBuiltAfterTheLiteralCodeLeavesItsNodesAlone) {
    std::vector<int> deep(510, 0);
    for (int s = 0; s < 15; ++s) deep[std::size_t(s) * 30 + 1] = s + 1;
    deep[452] = deep[500] = 16;
    Code literal(deep, 12);
    literal.build();
    // The offset code shares the node arrays.
    Code offset({0, 2, 3, 9, 9, 9, 9, 4, 5, 6, 7, 9, 9, 9}, 8);
    offset.zero_store = literal.zero_store;
    offset.one_store = literal.one_store;
    offset.build();
    literal.zero_store = offset.zero_store;
    literal.one_store = offset.one_store;
    expect_codes_decode(literal, rng);
    expect_codes_decode(offset, rng);
}

TEST_F(CodeTableTest, BuildingTwiceGivesTheSameTableWhateverItHeld) {
    std::vector<int> deep(510, 0);
    for (int s = 0; s < 15; ++s) deep[std::size_t(s) * 31] = s + 1;
    deep[480] = deep[481] = 16;
    Code c(deep, 12);
    for (int i = 0; i < 4096; ++i) c.table()[i] = std::uint16_t(rng());
    c.build();
    auto table = c.table_store;
    auto zero = c.zero_store, one = c.one_store;
    for (int i = 0; i < 4096; ++i) c.table()[i] = std::uint16_t(rng());
    c.build();
    EXPECT_TRUE(c.table_store == table);
    EXPECT_TRUE(c.zero_store == zero);
    EXPECT_TRUE(c.one_store == one);
}

// Unsound length sets: every window must decode to a symbol below N within the table and the
// code's nodes, consuming at most 16 bits.
void expect_safe_everywhere(Code& c) {
    c.build();
    c.expect_guards_intact();
    c.expect_nodes_in_range();
    for (std::uint32_t w = 0; w < 65536; ++w) {
        auto [v, consumed] = c.look_up(std::uint16_t(w));
        ASSERT_LT(v, c.symbols) << "window " << w;
        ASSERT_GE(consumed, 0) << "window " << w;
    }
}

TEST_F(CodeTableTest, UnsoundLengthSetsStayInBounds) {
    struct Case {
        const char* name;
        std::vector<int> lengths;
        int bits;
    };
    std::vector<int> overfull(510, 9); // 510 codes of 9 bits: space for 512, fine; add 1-bits
    overfull[0] = overfull[1] = 1;
    std::vector<int> all_long(19, 0);
    for (int s = 0; s < 19; ++s) all_long[std::size_t(s)] = 9 + s % 8;
    std::vector<int> many_long(510, 16); // incomplete: 510 codes of 16 bits
    std::vector<int> too_long = {1, 2, 3, 17, 20, 0, 0, 0, 0, 0, 0, 0, 0, 0};
    const Case cases[] = {
        {"over-full", overfull, 12},
        {"over-full by one", {1, 1, 1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}, 8},
        {"gaps", {2, 0, 3, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}, 8},
        {"only codes longer than B", all_long, 8},
        {"510 codes of 16 bits", many_long, 12},
        {"lengths above 16", too_long, 8},
        // Codes 9 to 16 bits long, then six more of 16 that spill into the next table entry:
        // more nodes than any complete code of 14 symbols has.
        {"incomplete, needing many nodes",
         {9, 10, 11, 12, 13, 14, 15, 16, 16, 16, 16, 16, 16, 16},
         8},
        {"no code at all", std::vector<int>(19, 0), 8},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.name);
        Code c(k.lengths, k.bits);
        expect_safe_everywhere(c);
    }
}

TEST_F(CodeTableTest, RandomLengthSetsStayInBounds) {
    unsigned seed = rng();
    SCOPED_TRACE("seed " + std::to_string(seed));
    std::mt19937 r(seed);
    for (int round = 0; round < 60; ++round) {
        int symbols = round % 3 == 0 ? 510 : (round % 3 == 1 ? 19 : 14);
        int bits = symbols == 510 ? 12 : 8;
        std::vector<int> lens(static_cast<std::size_t>(symbols));
        int top = int(r() % 21);
        for (int& l : lens) l = r() % 3 == 0 ? 0 : int(r() % (top + 1));
        Code c(lens, bits);
        expect_safe_everywhere(c);
    }
}

TEST_F(CodeTableTest, FillWithOneSymbolTakesNoBits) {
    Code c(std::vector<int>(14, 0), 8);
    fill_code_table(c.code(), 9);
    EXPECT_EQ(c.look_up(0x1234, 0), (std::pair<int, int>{9, 0}));
    // A value that is no symbol of the code (a malformed stream's) becomes symbol 0.
    fill_code_table(c.code(), 15);
    EXPECT_EQ(c.look_up(0xFFFF, 0), (std::pair<int, int>{0, 0}));
    c.expect_guards_intact();
}

} // namespace
