#include "encode/match_finder.h"

#include <algorithm>
#include <cstring>

namespace {

static_assert((match_ring_size & (match_ring_size - 1)) == 0, "the ring must be a power of two");

std::uint32_t hash3(const std::uint8_t* p) {
    std::uint32_t v =
        std::uint32_t(p[0]) | (std::uint32_t(p[1]) << 8) | (std::uint32_t(p[2]) << 16);
    return (v * 2654435761u) >> (32 - match_hash_bits);
}

void insert_one(MatchFinder& f, std::size_t pos) {
    if (pos + lh5::min_match > f.size) return;
    std::uint32_t& h = f.head[hash3(f.data + pos)];
    f.previous[pos & (match_ring_size - 1)] = h;
    h = std::uint32_t(pos + 1);
}

int common_length(const std::uint8_t* a, const std::uint8_t* b, int limit) {
    int n = 0;
    while (n + 8 <= limit) {
        std::uint64_t x, y;
        std::memcpy(&x, a + n, 8);
        std::memcpy(&y, b + n, 8);
        if (x != y) return n + __builtin_ctzll(x ^ y) / 8;
        n += 8;
    }
    while (n < limit && a[n] == b[n]) ++n;
    return n;
}

// Walks the chain at pos, calling found(length, distance) for each candidate longer than the
// best so far. Returns the best length.
template <typename Found>
int walk_chain(MatchFinder& f, std::size_t pos, int max_chain, int nice_length, Found found) {
    match_finder_advance(f, pos);
    const int limit = int(std::min<std::size_t>(lh5::max_match, f.size - pos));
    int best = lh5::min_match - 1;
    if (limit < lh5::min_match) {
        insert_one(f, pos);
        f.next_insert = pos + 1;
        return 0;
    }
    const std::uint8_t* here = f.data + pos;
    std::uint32_t candidate = f.head[hash3(here)];
    for (int steps = 0; candidate != 0 && steps < max_chain; ++steps) {
        std::size_t c = candidate - 1;
        std::size_t distance = pos - c;
        if (distance > lh5::window_size) break;
        const std::uint8_t* there = f.data + c;
        if (there[best] == here[best] && there[0] == here[0]) {
            int len = common_length(here, there, limit);
            if (len > best) {
                best = len;
                found(len, int(distance));
                if (len >= nice_length || len == limit) break;
            }
        }
        candidate = f.previous[c & (match_ring_size - 1)];
    }
    insert_one(f, pos);
    f.next_insert = pos + 1;
    return best >= lh5::min_match ? best : 0;
}

} // namespace

void match_finder_init(MatchFinder& finder, const std::uint8_t* data, std::size_t size) {
    finder.data = data;
    finder.size = size;
    finder.next_insert = 0;
    finder.head.assign(std::size_t(1) << match_hash_bits, 0);
    finder.previous.assign(match_ring_size, 0);
}

void match_finder_advance(MatchFinder& finder, std::size_t position) {
    if (position > lh5::window_size && finder.next_insert < position - lh5::window_size)
        finder.next_insert = position - lh5::window_size;
    for (std::size_t p = finder.next_insert; p < position; ++p) insert_one(finder, p);
    if (finder.next_insert < position) finder.next_insert = position;
}

Match match_finder_longest(MatchFinder& finder, std::size_t position, int max_chain,
                           int nice_length) {
    Match best{0, 0};
    walk_chain(finder, position, max_chain, nice_length, [&](int len, int distance) {
        best = {std::uint16_t(len), std::uint16_t(distance)};
    });
    return best;
}

int match_finder_all(MatchFinder& finder, std::size_t position, int max_chain, int nice_length,
                     Match* out) {
    int count = 0;
    walk_chain(finder, position, max_chain, nice_length, [&](int len, int distance) {
        out[count++] = {std::uint16_t(len), std::uint16_t(distance)};
    });
    return count;
}
