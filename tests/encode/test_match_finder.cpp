// The match finder, both kinds (hash chains and binary trees), against a brute-force search of
// the window: every match it reports must be real and in reach, the longest must be the longest
// there is when the search is not cut short, and chains must give the nearest distance for
// every length. The inputs are random over a small alphabet (so there are many short matches
// and many tree nodes that share long prefixes), with copies from exactly the window's edge
// and just past it.
#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <vector>

#include "encode/match_finder.h"
#include "tests/support/random_seed.h"

namespace {

using Bytes = std::vector<std::uint8_t>;

constexpr int unlimited = 1 << 30;

struct Kind {
    const char* name;
    int tree_depth; // 0: chains
};
const Kind kinds[] = {{"chains", 0}, {"trees", unlimited}};

// Letters from a 4-symbol alphabet, with some longer copies from far back.
Bytes small_alphabet_text(std::size_t n, std::mt19937& rng) {
    Bytes out;
    while (out.size() < n) {
        if (out.size() > 300 && rng() % 40 == 0) {
            std::size_t distance = 1 + rng() % std::min<std::size_t>(out.size(), 9000);
            std::size_t length = 3 + rng() % 300;
            for (std::size_t k = 0; k < length; ++k) out.push_back(out[out.size() - distance]);
        } else {
            out.push_back(std::uint8_t('a' + rng() % 4));
        }
    }
    out.resize(n);
    return out;
}

int brute_common(const Bytes& d, std::size_t a, std::size_t b, int limit) {
    int n = 0;
    while (n < limit && d[a + std::size_t(n)] == d[b + std::size_t(n)]) ++n;
    return n;
}

int limit_at(const Bytes& d, std::size_t pos) {
    return int(std::min<std::size_t>(lh5::max_match, d.size() - pos));
}

// For each length 3..limit, the nearest distance reaching it (0: none).
std::vector<int> nearest_by_length(const Bytes& d, std::size_t pos) {
    const int limit = limit_at(d, pos);
    std::vector<int> nearest(std::size_t(std::max(limit, 0)) + 1, 0);
    for (std::size_t dist = 1; dist <= lh5::window_size && dist <= pos; ++dist) {
        int len = brute_common(d, pos, pos - dist, limit);
        for (int l = lh5::min_match; l <= len; ++l)
            if (nearest[std::size_t(l)] == 0) nearest[std::size_t(l)] = int(dist);
    }
    return nearest;
}

void expect_matches_like_brute_force(const Kind& kind, const Bytes& d, std::size_t start) {
    SCOPED_TRACE(kind.name);
    MatchFinder f;
    match_finder_init(f, d.data(), d.size(), kind.tree_depth);
    match_finder_advance(f, start);
    Match found[lh5::max_match];
    for (std::size_t pos = start; pos < d.size(); ++pos) {
        const int n = match_finder_all(f, pos, unlimited, lh5::max_match, found);
        const std::vector<int> nearest = nearest_by_length(d, pos);
        int longest = 0;
        for (int l = lh5::min_match; l < int(nearest.size()); ++l)
            if (nearest[std::size_t(l)] != 0) longest = l;
        int previous = lh5::min_match - 1;
        for (int k = 0; k < n; ++k) {
            const Match m = found[k];
            ASSERT_GT(m.length, previous) << "lengths must grow, at " << pos;
            ASSERT_GE(m.distance, 1);
            ASSERT_LE(m.distance, std::min<std::size_t>(pos, lh5::window_size)) << "at " << pos;
            ASSERT_GE(brute_common(d, pos, pos - m.distance, limit_at(d, pos)), m.length)
                << "not a real match at " << pos;
            if (kind.tree_depth == 0) {
                ASSERT_EQ(m.distance, nearest[m.length]) << "not the nearest, at " << pos;
            }
            previous = m.length;
        }
        ASSERT_EQ(n == 0 ? 0 : found[n - 1].length, longest) << "the longest missed at " << pos;
    }
}

TEST(MatchFinder, FindsWhatTheWindowHolds) {
    RandomSeed seed;
    std::mt19937 rng(seed.value);
    const Bytes d = small_alphabet_text(20000, rng);
    // From the first byte, and from a point past a window where the finder starts cold.
    for (const Kind& kind : kinds)
        for (std::size_t start : {std::size_t(0), std::size_t(9500)})
            expect_matches_like_brute_force(kind, d, start);
}

// Noise (no matches of its own) with a copy of its first bytes at a given distance: exactly the
// window reaches, one byte more does not. The copy is longer than a match can be.
TEST(MatchFinder, WindowEdge) {
    std::mt19937 rng(5);
    struct Case {
        std::size_t distance;
        int length; // of the longest match at the copy
    } const cases[] = {{lh5::window_size, lh5::max_match}, {lh5::window_size + 1, 0}};
    for (const Kind& kind : kinds) {
        for (const Case& c : cases) {
            Bytes d(c.distance);
            for (auto& b : d) b = std::uint8_t(rng());
            d.insert(d.end(), d.begin(), d.begin() + 400);
            MatchFinder f;
            match_finder_init(f, d.data(), d.size(), kind.tree_depth);
            // Every position searched in turn, as a parse does, so the one a window and a byte
            // back is in the chains and trees too.
            for (std::size_t pos = 0; pos < c.distance; ++pos)
                match_finder_longest(f, pos, unlimited, lh5::max_match);
            Match m = match_finder_longest(f, c.distance, unlimited, lh5::max_match);
            // Noise has chance matches of 3 bytes or so; the copy is far longer.
            if (c.length == 0) {
                EXPECT_LT(m.length, 8) << kind.name << " reached " << c.distance;
            } else {
                EXPECT_EQ(m.length, c.length) << kind.name;
                EXPECT_EQ(m.distance, c.distance) << kind.name;
            }
        }
    }
}

// A long run: every position matches the one before it to the end of what can be compared, so
// trees cut at every insertion, and the last positions have less than a whole match left.
TEST(MatchFinder, RunToTheEnd) {
    const Bytes d(1000, 0x55);
    for (const Kind& kind : kinds) {
        MatchFinder f;
        match_finder_init(f, d.data(), d.size(), kind.tree_depth);
        for (std::size_t pos = 1; pos < d.size(); ++pos) {
            Match m = match_finder_longest(f, pos, 8, lh5::max_match);
            const int expected = limit_at(d, pos) < lh5::min_match ? 0 : limit_at(d, pos);
            ASSERT_EQ(m.length, expected) << kind.name << " at " << pos;
            if (expected != 0) {
                ASSERT_EQ(m.distance, 1) << kind.name << " at " << pos;
            }
        }
    }
}

// The word-at-a-time comparison must give the first differing byte on any host, wherever in a
// word it falls, and never look past the limit.
TEST(CommonLength, FirstDifferenceAnywhere) {
    Bytes a(40, 7);
    for (int diff = 0; diff < 40; ++diff) {
        for (int limit : {0, 1, 7, 8, 9, 16, 23, 40}) {
            Bytes b = a;
            b[std::size_t(diff)] = 8;
            EXPECT_EQ(common_length(a.data(), b.data(), limit), std::min(diff, limit))
                << "difference at " << diff << ", limit " << limit;
        }
    }
    EXPECT_EQ(common_length(a.data(), a.data(), 40), 40);
}

} // namespace
