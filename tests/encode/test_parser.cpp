// The parsers: whatever they choose, their tokens must rebuild the range they were given and
// nothing past it, copy only from bytes before them within the window, and the near-optimal
// parse must be the cheapest of the parses its match table allows under the prices it is given.
#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <vector>

#include "encode/levels.h"
#include "encode/parser.h"
#include "tests/support/random_seed.h"

namespace {

using Bytes = std::vector<std::uint8_t>;

// Words and copies, so that every kind of match (near, far, short, up to 256 bytes) occurs.
Bytes text(std::size_t n, std::mt19937& rng) {
    static const char* words[] = {"setup ", "disk ", "the ", "files ", "A:\\ ", "\r\n", "CRC "};
    Bytes out;
    while (out.size() < n) {
        if (out.size() > 1000 && rng() % 20 == 0) {
            std::size_t distance = 1 + rng() % std::min<std::size_t>(out.size(), 8192);
            std::size_t length = 3 + rng() % 400;
            for (std::size_t k = 0; k < length; ++k) out.push_back(out[out.size() - distance]);
        } else if (rng() % 9 == 0) {
            out.push_back(std::uint8_t(rng()));
        } else {
            for (const char* w = words[rng() % 7]; *w; ++w) out.push_back(std::uint8_t(*w));
        }
    }
    out.resize(n);
    return out;
}

// The bytes the tokens make when they follow data[0..begin), or a failure.
void expect_rebuilds(const Bytes& data, std::size_t begin, std::size_t end,
                     const std::vector<Token>& tokens) {
    Bytes made(data.begin(), data.begin() + std::ptrdiff_t(begin));
    for (const Token& t : tokens) {
        if (t.length == 0) {
            made.push_back(std::uint8_t(t.value));
            continue;
        }
        ASSERT_GE(t.length, lh5::min_match);
        ASSERT_LE(t.length, lh5::max_match);
        ASSERT_GE(t.value, 1);
        ASSERT_LE(t.value, lh5::window_size);
        ASSERT_LE(t.value, made.size()) << "a copy from before the data";
        for (int k = 0; k < t.length; ++k) made.push_back(made[made.size() - t.value]);
        ASSERT_LE(made.size(), end) << "a token runs past the range";
    }
    ASSERT_EQ(made.size(), end);
    EXPECT_TRUE(std::equal(made.begin(), made.end(), data.begin())) << "other bytes";
}

std::uint64_t price_of(const std::vector<Token>& tokens, const PriceModel& prices) {
    std::uint64_t bits = 0;
    for (const Token& t : tokens) {
        bits += prices.literal[token_symbol(t)];
        if (t.length != 0) bits += prices.offset[offset_symbol(t.value)];
    }
    return bits;
}

MatchFinder finder_at(const Bytes& data, std::size_t begin, const EncodeLevel& level) {
    MatchFinder f;
    match_finder_init(f, data.data(), data.size(), level.binary_tree ? level.max_chain : 0);
    match_finder_advance(f, begin);
    return f;
}

// Ranges that start cold in the middle of the data (with a window before them) and end before
// the data does, so matches that would run on must be clipped.
struct Range {
    std::size_t begin, end;
} const ranges[] = {{0, 30000}, {12000, 29000}, {29990, 30000}};

TEST(Parsers, EveryLevelRebuildsItsRange) {
    RandomSeed seed;
    std::mt19937 rng(seed.value);
    const Bytes data = text(30000, rng);
    for (int level_number = encode_level_min; level_number <= encode_level_max; ++level_number) {
        const EncodeLevel& level = encode_level(level_number);
        for (const Range& r : ranges) {
            SCOPED_TRACE("level " + std::to_string(level_number) + ", range " +
                         std::to_string(r.begin) + ".." + std::to_string(r.end));
            MatchFinder f = finder_at(data, r.begin, level);
            std::vector<Token> tokens;
            if (level.optimal_passes == 0) {
                parse_lazy(f, r.begin, r.end, level, tokens);
            } else {
                MatchTable table;
                match_table_fill(table, f, r.begin, r.end, level);
                parse_from_table(table, data.data(), tokens);
                expect_rebuilds(data, r.begin, r.end, tokens);
                PriceModel prices;
                price_model_from_tokens(tokens.data(), tokens.size(), prices);
                tokens.clear();
                parse_optimal(table, data.data(), r.begin, r.end, level, prices, tokens);
            }
            expect_rebuilds(data, r.begin, r.end, tokens);
        }
    }
}

// The optimal parse is a shortest path: under the prices it was given, no parse from the same
// table costs less, neither the first parse that made the prices nor one under other prices.
TEST(Parsers, OptimalIsCheapestUnderItsPrices) {
    RandomSeed seed;
    std::mt19937 rng(seed.value);
    const Bytes data = text(40000, rng);
    const EncodeLevel& level = encode_level(encode_level_max);
    MatchFinder f = finder_at(data, 0, level);
    MatchTable table;
    match_table_fill(table, f, 0, data.size(), level);
    std::vector<Token> first;
    parse_from_table(table, data.data(), first);
    PriceModel prices;
    price_model_from_tokens(first.data(), first.size(), prices);
    std::vector<Token> best;
    parse_optimal(table, data.data(), 0, data.size(), level, prices, best);
    EXPECT_LE(price_of(best, prices), price_of(first, prices));

    // A second parse, priced from the first optimal one, is still no cheaper under the first
    // prices than the parse made for them.
    PriceModel other;
    price_model_from_tokens(best.data(), best.size(), other);
    std::vector<Token> second;
    parse_optimal(table, data.data(), 0, data.size(), level, other, second);
    EXPECT_LE(price_of(best, prices), price_of(second, prices));
}

// The parse follows the prices: free literals and dear matches give no matches, and the other
// way round as few tokens as the matches allow.
TEST(Parsers, OptimalFollowsThePrices) {
    Bytes data;
    for (int k = 0; k < 50; ++k)
        for (const char* w = "install the files "; *w; ++w) data.push_back(std::uint8_t(*w));
    const EncodeLevel& level = encode_level(encode_level_max);
    MatchFinder f = finder_at(data, 0, level);
    MatchTable table;
    match_table_fill(table, f, 0, data.size(), level);
    struct Case {
        const char* name;
        std::uint32_t literal, length, offset;
        bool matches;
    } const cases[] = {{"cheap literals", 1, 1000, 1000, false}, {"cheap matches", 20, 1, 1, true}};
    for (const Case& c : cases) {
        PriceModel prices;
        for (int s = 0; s < lh5::literal_symbols; ++s)
            prices.literal[s] = s < 256 ? c.literal : c.length;
        for (int p = 0; p < lh5::offset_symbols; ++p) prices.offset[p] = c.offset;
        std::vector<Token> tokens;
        parse_optimal(table, data.data(), 0, data.size(), level, prices, tokens);
        std::size_t matches = 0;
        for (const Token& t : tokens) matches += t.length != 0;
        if (c.matches) {
            // 18 literals for the first word, then copies of up to 256 bytes.
            EXPECT_LE(tokens.size(), 18 + (data.size() - 18 + 255) / 256 + 1) << c.name;
        } else {
            EXPECT_EQ(matches, 0u) << c.name;
        }
    }
}

// Prices come from one block's codes: a symbol in use costs its code length (and an offset its
// extra bits); one not in use costs more than any in use, so it is taken only when it pays.
TEST(PriceModel, UsedAndUnusedSymbols) {
    constexpr int e = 'e', x = 'x', q = 'q';
    BlockStats stats;
    stats.literal[e] = 1000;
    stats.literal[x] = 10;
    stats.literal[lh5::match_length_offset + 3] = 300;
    stats.offset[0] = 100;
    stats.offset[9] = 200;
    stats.tokens = 1310;
    PriceModel prices;
    price_model_from_stats(stats, prices);
    EXPECT_LT(prices.literal[e], prices.literal[x]);
    std::uint32_t used_max = 0;
    for (int s : {e, x, lh5::match_length_offset + 3})
        used_max = std::max(used_max, prices.literal[s]);
    EXPECT_GT(prices.literal[q], used_max);
    EXPECT_GE(prices.literal[q], 8u);
    EXPECT_LE(prices.literal[q], 18u);
    // Offset symbol 9 carries 8 extra bits on top of its code.
    EXPECT_EQ(prices.offset[9] - 8, prices.offset[0]);
    EXPECT_GT(prices.offset[5], prices.offset[0] + offset_extra_bits(5));
}

} // namespace
