#include "encode/match_finder.h"

#include <algorithm>
#include <bit>
#include <cstring>

namespace {

static_assert((match_ring_size & (match_ring_size - 1)) == 0, "the ring must be a power of two");
constexpr std::uint32_t ring_mask = match_ring_size - 1;

std::uint32_t hash3(const std::uint8_t* p) {
    std::uint32_t v =
        std::uint32_t(p[0]) | (std::uint32_t(p[1]) << 8) | (std::uint32_t(p[2]) << 16);
    return (v * 2654435761u) >> (32 - match_hash_bits);
}

// Insertion into a hash chain: the position goes in front of its hash's chain.
void chain_insert(MatchFinder& f, std::size_t pos) {
    std::uint32_t& h = f.head[hash3(f.data + pos)];
    f.links[pos & ring_mask] = h;
    h = std::uint32_t(pos + 1);
}

// Walks the chain at pos, calling found(length, distance) for each candidate longer than the
// best so far, and inserts pos. Returns the best length. limit >= lh5::min_match.
template <typename Found>
int chain_walk(MatchFinder& f, std::size_t pos, int limit, int max_chain, int nice_length,
               Found found) {
    int best = lh5::min_match - 1;
    const std::uint8_t* here = f.data + pos;
    std::uint32_t candidate = f.head[hash3(here)];
    for (int steps = 0; candidate != 0 && steps < max_chain; ++steps) {
        std::size_t c = candidate - 1;
        std::size_t distance = pos - c;
        if (distance > lh5::window_size) break;
        const std::uint8_t* there = f.data + c;
        // The byte that would make a longer match first: most candidates fail on it.
        if (there[best] == here[best] && there[0] == here[0]) {
            int len = common_length(here, there, limit);
            if (len > best) {
                best = len;
                found(len, int(distance));
                if (len >= nice_length || len == limit) break;
            }
        }
        candidate = f.links[c & ring_mask];
    }
    chain_insert(f, pos);
    return best;
}

// Inserts pos as the new root of its hash's tree, walking down from the old root and
// splitting the tree as it goes: every node met is hung under pos on the side it sorts to, and
// the walk goes on into that node's subtree that faces pos. Bytes each node shares with pos are
// at least the fewer of what the two sides' last nodes shared, so comparing starts there.
// found(length, distance) hears of each node longer than every one before. When a node matches
// as far as can be compared (limit, or nice_length), pos takes over its two subtrees whole:
// the node is as good as pos from then on and is dropped, and the walk ends there. It also
// ends after depth steps or at a node out of reach, leaving pos's open sides empty.
template <typename Found>
int tree_walk(MatchFinder& f, std::size_t pos, int limit, int depth, int nice_length, Found found) {
    const std::uint8_t* here = f.data + pos;
    std::uint32_t& root = f.head[hash3(here)];
    std::uint32_t candidate = root;
    root = std::uint32_t(pos + 1);
    std::uint32_t* below = &f.links[2 * (pos & ring_mask)]; // where the next lower node goes
    std::uint32_t* above = below + 1;                       // where the next higher node goes
    int shared_below = 0, shared_above = 0;
    int best = lh5::min_match - 1;
    const int cut = std::min(limit, std::max(nice_length, lh5::min_match));
    for (int steps = 0;; ++steps) {
        const std::size_t c = std::size_t(candidate) - 1;
        if (candidate == 0 || steps >= depth || pos - c > lh5::window_size) {
            *below = 0;
            *above = 0;
            return best;
        }
        std::uint32_t* pair = &f.links[2 * (c & ring_mask)];
        const std::uint8_t* there = f.data + c;
        int len = std::min(shared_below, shared_above);
        len += common_length(here + len, there + len, limit - len);
        if (len > best) {
            best = len;
            if (len >= lh5::min_match) found(len, int(pos - c));
        }
        if (len >= cut) {
            *below = pair[0];
            *above = pair[1];
            return best;
        }
        if (there[len] < here[len]) {
            *below = candidate;
            below = &pair[1];
            candidate = *below;
            shared_below = len;
        } else {
            *above = candidate;
            above = &pair[0];
            candidate = *above;
            shared_above = len;
        }
    }
}

void insert_one(MatchFinder& f, std::size_t pos) {
    if (pos + lh5::min_match > f.size) return; // no three bytes to hash
    if (f.tree_depth == 0) {
        chain_insert(f, pos);
        return;
    }
    const int limit = int(std::min<std::size_t>(lh5::max_match, f.size - pos));
    tree_walk(f, pos, limit, f.tree_depth, lh5::max_match, [](int, int) {});
}

template <typename Found>
int search(MatchFinder& f, std::size_t pos, int max_chain, int nice_length, Found found) {
    match_finder_advance(f, pos);
    f.next_insert = pos + 1;
    const int limit = int(std::min<std::size_t>(lh5::max_match, f.size - pos));
    if (limit < lh5::min_match) return 0;
    int best = f.tree_depth == 0 ? chain_walk(f, pos, limit, max_chain, nice_length, found)
                                 : tree_walk(f, pos, limit, max_chain, nice_length, found);
    return best >= lh5::min_match ? best : 0;
}

} // namespace

int common_length(const std::uint8_t* a, const std::uint8_t* b, int limit) {
    int n = 0;
    while (n + 8 <= limit) {
        std::uint64_t x, y;
        std::memcpy(&x, a + n, 8);
        std::memcpy(&y, b + n, 8);
        // The first differing byte is the lowest in memory: the low end of the word on a
        // little-endian host, the high end on a big-endian one.
        if (x != y) {
            if constexpr (std::endian::native == std::endian::little)
                return n + std::countr_zero(x ^ y) / 8;
            else if constexpr (std::endian::native == std::endian::big)
                return n + std::countl_zero(x ^ y) / 8;
            else
                break; // a mixed-endian host: find the byte one at a time
        }
        n += 8;
    }
    while (n < limit && a[n] == b[n]) ++n;
    return n;
}

void match_finder_init(MatchFinder& finder, const std::uint8_t* data, std::size_t size,
                       int tree_depth) {
    finder.data = data;
    finder.size = size;
    finder.next_insert = 0;
    finder.tree_depth = std::max(tree_depth, 0);
    finder.head.assign(std::size_t(1) << match_hash_bits, 0);
    finder.links.assign(finder.tree_depth == 0 ? match_ring_size : 2 * match_ring_size, 0);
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
    search(finder, position, max_chain, nice_length, [&](int len, int distance) {
        best = {std::uint16_t(len), std::uint16_t(distance)};
    });
    return best;
}

int match_finder_all(MatchFinder& finder, std::size_t position, int max_chain, int nice_length,
                     Match* out) {
    int count = 0;
    search(finder, position, max_chain, nice_length, [&](int len, int distance) {
        out[count++] = {std::uint16_t(len), std::uint16_t(distance)};
    });
    return count;
}
