#include "encode/parser.h"

#include <algorithm>
#include <climits>
#include <limits>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "encode/huffman.h"

namespace {

// A 3-byte match that far back costs more than its three literals in nearly every block.
constexpr std::uint32_t short_match_reach = 2048;

// A match clipped to the range; lazy parses also drop 3-byte matches from far back, which the
// optimal parse prices instead.
Match usable(Match m, std::size_t pos, std::size_t end, bool drop_far_short = true) {
    if (m.length > end - pos) m.length = std::uint16_t(end - pos);
    if (m.length < lh5::min_match) return {0, 0};
    if (drop_far_short && m.length == lh5::min_match && m.distance > short_match_reach)
        return {0, 0};
    return m;
}

// Lazy matching: a literal now and the match at the next position, instead of the match here,
// when the bytes it gains outweigh the literal and any extra distance bits. A literal costs
// about 6 bits and a byte that a match covers saves about 5 (measured on text, sources and
// binaries); comparing lengths alone takes a much farther match for one more byte.
bool next_match_pays(Match here, Match next) {
    if (next.length == 0) return false;
    auto extra = [](Match m) { return offset_extra_bits(offset_symbol(m.distance)); };
    constexpr int literal_bits = 6, bits_per_byte = 5;
    return literal_bits + extra(next) - extra(here) <
           bits_per_byte * (1 + next.length - here.length);
}

Token literal_token(std::uint8_t byte) {
    return {0, byte};
}
Token match_token(Match m) {
    return {m.length, m.distance};
}

} // namespace

void parse_lazy(MatchFinder& finder, std::size_t begin, std::size_t end, const EncodeLevel& level,
                std::vector<Token>& out) {
    const std::uint8_t* data = finder.data;
    std::size_t pos = begin;
    Match current{0, 0};
    bool have_current = false;
    while (pos < end) {
        if (!have_current)
            current = usable(match_finder_longest(finder, pos, level.max_chain, level.nice_length),
                             pos, end);
        have_current = false;
        if (current.length == 0) {
            out.push_back(literal_token(data[pos]));
            ++pos;
            continue;
        }
        if (level.lazy && current.length < level.nice_length && pos + 1 < end) {
            Match next =
                usable(match_finder_longest(finder, pos + 1, level.max_chain, level.nice_length),
                       pos + 1, end);
            if (next_match_pays(current, next)) {
                out.push_back(literal_token(data[pos]));
                ++pos;
                current = next;
                have_current = true;
                continue;
            }
        }
        out.push_back(match_token(current));
        pos += current.length;
    }
}

void match_table_fill(MatchTable& table, MatchFinder& finder, std::size_t begin, std::size_t end,
                      const EncodeLevel& level) {
    table.begin = begin;
    table.end = end;
    table.first.assign(end - begin + 1, 0);
    table.matches.clear();
    Match found[lh5::max_match];
    std::size_t skip_until = begin;
    for (std::size_t pos = begin; pos < end; ++pos) {
        table.first[pos - begin] = std::uint32_t(table.matches.size());
        if (pos < skip_until) continue;
        int n = match_finder_all(finder, pos, level.max_chain, level.nice_length, found);
        for (int k = 0; k < n; ++k) {
            Match m = usable(found[k], pos, end, false);
            if (m.length == 0) continue;
            const bool have = table.first[pos - begin] < table.matches.size();
            if (have && table.matches.back().length >= m.length)
                continue; // clipped to the same length as a nearer one
            // A longer match in the same offset class costs the same bits at every length the
            // shorter one reaches, so the shorter one is never needed.
            if (have && offset_symbol(table.matches.back().distance) == offset_symbol(m.distance))
                table.matches.back() = m;
            else
                table.matches.push_back(m);
        }
        if (n > 0 && found[n - 1].length >= level.nice_length)
            skip_until = pos + std::min<std::size_t>(found[n - 1].length, end - pos);
    }
    table.first[end - begin] = std::uint32_t(table.matches.size());
}

void parse_from_table(const MatchTable& table, const std::uint8_t* data, std::vector<Token>& out) {
    auto longest = [&](std::size_t pos) {
        std::size_t i = pos - table.begin;
        if (table.first[i] == table.first[i + 1]) return Match{0, 0};
        return table.matches[table.first[i + 1] - 1];
    };
    for (std::size_t pos = table.begin; pos < table.end;) {
        Match m = longest(pos);
        if (m.length != 0 && pos + 1 < table.end && longest(pos + 1).length > m.length + 1)
            m = {0, 0};
        if (m.length == 0) {
            out.push_back(literal_token(data[pos]));
            ++pos;
        } else {
            out.push_back(match_token(m));
            pos += m.length;
        }
    }
}

// A symbol the block never used has no code yet; pricing it at 0 or at its real (absent)
// length would make the parse shun it forever or use it for free. A little above the block's
// longest code (and never below 8 bits for a literal, 4 for an offset symbol) lets it in when
// it pays clearly, capped at 18, a little above the longest code the reader takes.
void price_model_from_stats(const BlockStats& stats, PriceModel& prices) {
    std::uint8_t literal[lh5::literal_symbols];
    std::uint8_t offset[lh5::offset_symbols];
    huffman_lengths(stats.literal, lh5::literal_symbols, lh5::max_code_length, literal);
    huffman_lengths(stats.offset, lh5::offset_symbols, lh5::max_code_length, offset);
    auto fill = [](const std::uint8_t* lengths, int count, std::uint32_t* out, int unused_floor) {
        int longest = 0;
        for (int s = 0; s < count; ++s) longest = std::max<int>(longest, lengths[s]);
        int unused = std::max(longest + 2, unused_floor);
        for (int s = 0; s < count; ++s)
            out[s] = lengths[s] != 0 ? lengths[s] : std::uint32_t(std::min(unused, 18));
    };
    fill(literal, lh5::literal_symbols, prices.literal, 8);
    fill(offset, lh5::offset_symbols, prices.offset, 4);
    for (int p = 0; p < lh5::offset_symbols; ++p) prices.offset[p] += offset_extra_bits(p);
}

void price_model_from_tokens(const Token* tokens, std::size_t count, PriceModel& prices) {
    BlockStats stats;
    block_stats_add(stats, tokens, count);
    price_model_from_stats(stats, prices);
}

namespace {

// The relaxation of one match at every length in [first, last]: the inner loop of the parse,
// where most of its time goes, so it takes four lengths at a time where the instructions for
// it are there (SSE2, which every x86-64 has; compilers leave this loop scalar at -O2). The
// token that reaches a position is packed in one word, its length below and its distance
// above. Both ways keep the first path found on a tie, so the tokens are the same.
//
// Most matches add only a few lengths to what the nearer ones covered, so the vector form
// takes the last group of four too, its lanes past `last` masked off: cost, step and
// length_price must be readable and writable (unchanged) three entries past `last`.
void relax_lengths(std::uint32_t* cost, std::uint32_t* step, const std::uint32_t* length_price,
                   std::uint32_t base, std::uint32_t distance, int first, int last) {
    const std::uint32_t packed_distance = distance << 16;
    int len = first;
#if defined(__SSE2__)
    // Unsigned order by signed compares: the top bit flipped on both sides (an unreached
    // position costs all ones).
    const __m128i flip = _mm_set1_epi32(INT32_MIN);
    const __m128i from = _mm_set1_epi32(int(base));
    const __m128i with = _mm_set1_epi32(int(packed_distance));
    const __m128i four = _mm_set1_epi32(4);
    const __m128i beyond = _mm_set1_epi32(last);
    __m128i lengths = _mm_setr_epi32(len, len + 1, len + 2, len + 3);
    for (; len <= last; len += 4) {
        auto* at_cost = reinterpret_cast<__m128i*>(cost + len);
        auto* at_step = reinterpret_cast<__m128i*>(step + len);
        const __m128i c = _mm_add_epi32(
            from, _mm_loadu_si128(reinterpret_cast<const __m128i*>(length_price + len)));
        const __m128i old = _mm_loadu_si128(at_cost);
        const __m128i better =
            _mm_andnot_si128(_mm_cmpgt_epi32(lengths, beyond),
                             _mm_cmplt_epi32(_mm_xor_si128(c, flip), _mm_xor_si128(old, flip)));
        _mm_storeu_si128(at_cost,
                         _mm_or_si128(_mm_and_si128(better, c), _mm_andnot_si128(better, old)));
        const __m128i token = _mm_or_si128(with, lengths);
        _mm_storeu_si128(at_step, _mm_or_si128(_mm_and_si128(better, token),
                                               _mm_andnot_si128(better, _mm_loadu_si128(at_step))));
        lengths = _mm_add_epi32(lengths, four);
    }
#endif
    for (; len <= last; ++len) {
        const std::uint32_t c = base + length_price[len];
        if (c < cost[len]) {
            cost[len] = c;
            step[len] = packed_distance | std::uint32_t(len);
        }
    }
}

// The room relax_lengths may touch past its last length.
constexpr std::size_t relax_slack = 3;

} // namespace

// A shortest path over the positions of [begin, end): cost[i] is the fewest bits that code the
// range's first i bytes, step[i] the token that ends the cheapest path there. Each position
// reached is relaxed forward by its literal and by its matches, at every length the match
// covers, since a shorter copy that lands on a cheap position can win over the longest one.
// The matches of a position come nearest first for each length, so a length is tried only
// with the nearest distance that reaches it (the cheapest offset of those the table kept);
// lengths a nearer match already covers are not tried again with a farther one. A match of
// nice length or more is taken whole: trying every shorter length of such a copy would cost up
// to 256 steps at each of its positions, and long copies come in long stretches of them.
//
// The prices are those of one block's own codes, which the parse then changes: so the parse is
// a step of an iteration (see optimise_blocks), not an optimum, and it ignores what the
// header of the block costs. Ties keep the first path found (the comparisons are strict), so
// the tokens depend on nothing but the bytes and the prices.
void parse_optimal(const MatchTable& table, const std::uint8_t* data, std::size_t begin,
                   std::size_t end, const EncodeLevel& level, const PriceModel& prices,
                   std::vector<Token>& out) {
    const std::size_t n = end - begin;
    constexpr std::uint32_t unreached = std::numeric_limits<std::uint32_t>::max();
    std::vector<std::uint32_t> cost(n + 1 + relax_slack, unreached);
    // The token that reaches each position: its length (0 for a literal) below, its distance
    // above.
    std::vector<std::uint32_t> step(n + 1 + relax_slack, 0);
    // Indexed by length; the entries past the longest match are only read by masked lanes.
    std::uint32_t length_price[lh5::max_match + 1 + relax_slack] = {};
    std::copy(prices.literal + lh5::match_length_offset + lh5::min_match,
              prices.literal + lh5::literal_symbols, length_price + lh5::min_match);
    cost[0] = 0;
    for (std::size_t i = 0; i < n; ++i) {
        const std::uint32_t base = cost[i];
        if (base == unreached) continue;
        const std::size_t pos = begin + i;
        std::uint32_t lit = base + prices.literal[data[pos]];
        if (lit < cost[i + 1]) {
            cost[i + 1] = lit;
            step[i + 1] = 0;
        }
        std::size_t t = pos - table.begin;
        std::uint32_t from = table.first[t], to = table.first[t + 1];
        int shorter = lh5::min_match - 1;
        for (std::uint32_t k = from; k < to; ++k) {
            Match m = table.matches[k];
            int longest = int(std::min<std::size_t>(m.length, n - i));
            std::uint32_t distance_price = prices.offset[offset_symbol(m.distance)];
            int first_length = longest >= level.nice_length ? longest : shorter + 1;
            relax_lengths(cost.data() + i, step.data() + i, length_price, base + distance_price,
                          m.distance, first_length, longest);
            shorter = std::max(shorter, longest);
        }
    }
    // Walk back from the end, then emit in order.
    std::size_t first_new = out.size();
    for (std::size_t i = n; i > 0;) {
        const std::uint32_t s = step[i];
        const std::uint16_t length = std::uint16_t(s & 0xFFFF);
        if (length == 0) {
            out.push_back(literal_token(data[begin + i - 1]));
            i -= 1;
        } else {
            out.push_back({length, std::uint16_t(s >> 16)});
            i -= length;
        }
    }
    std::reverse(out.begin() + std::ptrdiff_t(first_new), out.end());
}
