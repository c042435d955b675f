// The block splitter, with either search for cuts: blocks that cover the tokens in order, none
// too long for its count, a cut where the statistics change, none where they do not, and never a
// split that costs more than one block would.
#include <gtest/gtest.h>

#include <cstdint>
#include <numeric>
#include <random>
#include <vector>

#include "encode/block_split.h"
#include "tests/support/random_seed.h"

namespace {

std::vector<Token> literals(std::size_t n, int first, int count, std::mt19937& rng) {
    std::vector<Token> out(n);
    for (Token& t : out) t = {0, std::uint16_t(first + int(rng() % unsigned(count)))};
    return out;
}

struct Split {
    std::vector<std::size_t> ends;
    std::uint64_t bits = 0;
};

// Splits and checks the shape every split must have; bits is what the blocks cost.
Split split_and_check(const std::vector<Token>& tokens, int granule, int candidates,
                      SplitSearch search) {
    Split s;
    split_blocks(tokens.data(), tokens.size(), granule, candidates, search, s.ends);
    std::size_t start = 0;
    for (std::size_t end : s.ends) {
        EXPECT_GT(end, start) << "an empty or backward block";
        EXPECT_LE(end - start, encoder_max_block_codes) << "a block too long for its count";
        s.bits += tokens_cost_bits(tokens.data() + start, end - start);
        start = end;
    }
    EXPECT_EQ(start, tokens.size()) << "the blocks do not end at the last token";
    return s;
}

struct Search {
    const char* name;
    int granule;
    int candidates;
    SplitSearch search;
};
const Search searches[] = {{"spaced, coarse", 4096, 8, SplitSearch::spaced},
                           {"spaced, fine", 256, 32, SplitSearch::spaced},
                           {"sweep, one priced", 256, 1, SplitSearch::sweep},
                           {"sweep, fine", 64, 8, SplitSearch::sweep}};

// The same statistics everywhere (the alphabet in turn, so every stretch holds the same mix,
// where random letters would differ by chance and a cut could rightly pay): nothing to gain
// from a cut, except where the count forces one, and then as few blocks as the count allows.
TEST(BlockSplit, UniformTokensSplitOnlyWhereTheCountForces) {
    const std::size_t max = encoder_max_block_codes;
    const struct {
        std::size_t tokens;
        std::size_t blocks;
    } cases[] = {{0, 0}, {1, 1}, {1000, 1}, {max, 1}, {max + 1, 2}, {3 * max + 5, 4}};
    for (const auto& c : cases) {
        std::vector<Token> tokens(c.tokens);
        for (std::size_t i = 0; i < tokens.size(); ++i)
            tokens[i] = {0, std::uint16_t('a' + i % 26)};
        for (const Search& search : searches) {
            Split s = split_and_check(tokens, search.granule, search.candidates, search.search);
            EXPECT_EQ(s.ends.size(), c.blocks) << c.tokens << " tokens, " << search.name;
        }
    }
}

// Two halves with nothing in common: the cut lands within a granule of the change, and the two
// blocks cost less than one.
TEST(BlockSplit, CutsWhereTheStatisticsChange) {
    RandomSeed seed;
    std::mt19937 rng(seed.value);
    for (std::size_t change : {std::size_t(5000), std::size_t(12345)}) {
        std::vector<Token> tokens = literals(change, 'a', 4, rng);
        const std::vector<Token> second = literals(20000 - change, 0x80, 64, rng);
        tokens.insert(tokens.end(), second.begin(), second.end());
        for (const Search& search : searches) {
            if (search.granule > 256) continue; // a coarse granule cannot cut near the change
            Split s = split_and_check(tokens, search.granule, search.candidates, search.search);
            ASSERT_GE(s.ends.size(), 2u) << "change at " << change << ", " << search.name;
            bool near = false;
            for (std::size_t end : s.ends)
                near |= end + std::size_t(search.granule) > change &&
                        end < change + std::size_t(search.granule) && end != tokens.size();
            EXPECT_TRUE(near) << "no cut near " << change << ", " << search.name;
            EXPECT_LT(s.bits, tokens_cost_bits(tokens.data(), tokens.size())) << search.name;
        }
    }
}

// A short stretch unlike the rest, far from any of a few evenly spaced candidates: the sweep,
// which estimates every granule boundary, cuts it out at both ends.
TEST(BlockSplit, SweepFindsAShortStretchAnywhere) {
    RandomSeed seed;
    std::mt19937 rng(seed.value);
    std::vector<Token> tokens = literals(37000, 'a', 26, rng);
    const std::size_t from = 23100, to = 24900;
    const std::vector<Token> stretch = literals(to - from, 0x80, 16, rng);
    std::copy(stretch.begin(), stretch.end(), tokens.begin() + std::ptrdiff_t(from));
    const int granule = 64;
    Split s = split_and_check(tokens, granule, 4, SplitSearch::sweep);
    for (std::size_t edge : {from, to}) {
        bool near = false;
        for (std::size_t end : s.ends) near |= end + granule > edge && end < edge + granule;
        EXPECT_TRUE(near) << "no cut near " << edge;
    }
}

// Whatever the data, the split never costs more than the whole as one block.
TEST(BlockSplit, NeverDearerThanOneBlock) {
    RandomSeed seed;
    std::mt19937 rng(seed.value);
    for (int round = 0; round < 8; ++round) {
        std::vector<Token> tokens;
        while (tokens.size() < 30000) {
            const std::size_t n = 100 + rng() % 5000;
            if (rng() % 2 == 0) {
                const std::vector<Token> part =
                    literals(n, int(rng() % 200), 1 + int(rng() % 50), rng);
                tokens.insert(tokens.end(), part.begin(), part.end());
            } else {
                for (std::size_t k = 0; k < n; ++k)
                    tokens.push_back(
                        {std::uint16_t(3 + rng() % 30), std::uint16_t(1 + rng() % 8192)});
            }
        }
        const int granule = 1 + int(rng() % 1024), candidates = 1 + int(rng() % 64);
        for (SplitSearch search : {SplitSearch::spaced, SplitSearch::sweep}) {
            Split s = split_and_check(tokens, granule, candidates, search);
            EXPECT_LE(s.bits, tokens_cost_bits(tokens.data(), tokens.size()))
                << "round " << round << ", granule " << granule << ", candidates " << candidates
                << (search == SplitSearch::sweep ? ", sweep" : ", spaced");
        }
    }
}

} // namespace
