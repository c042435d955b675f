#include "encode/huffman.h"

#include <algorithm>
#include <stdexcept>
#include <string>

namespace {

// The largest alphabet here is the literal/length code's.
constexpr int max_symbols = 512;

// Huffman depths of leaves sorted by frequency, by the two-queue method: leaves are taken in
// frequency order and merged nodes come out in order too, so no heap is needed. Called for
// every candidate block boundary, hence fixed arrays rather than allocations.
void huffman_depths(const std::uint64_t* keys, int n, int* depth) {
    std::uint64_t weight[2 * max_symbols];
    int parent[2 * max_symbols];
    for (int i = 0; i < n; ++i) weight[i] = keys[i] >> 32;
    int next_leaf = 0, next_node = n, made = n;
    auto take = [&]() {
        if (next_leaf < n && (next_node >= made || weight[next_leaf] <= weight[next_node]))
            return next_leaf++;
        return next_node++;
    };
    while (made < 2 * n - 1) {
        int a = take();
        int b = take();
        weight[made] = weight[a] + weight[b];
        parent[a] = parent[b] = made;
        ++made;
    }
    int node_depth[2 * max_symbols];
    node_depth[2 * n - 2] = 0;
    for (int i = 2 * n - 3; i >= 0; --i) node_depth[i] = node_depth[parent[i]] + 1;
    for (int i = 0; i < n; ++i) depth[i] = node_depth[i];
}

// Sorts the keys by frequency, ties by symbol. The keys come in symbol order, so a stable sort on
// the frequency alone is enough: a byte-wise radix sort, as many passes as the largest frequency
// has bytes (two for any one block). The block splitter prices thousands of candidate blocks,
// each with three codes to build, and a comparison sort of the 510 literal/length symbols was
// most of its time.
void sort_keys(std::uint64_t* keys, int n) {
    // The offset code and the code-length code have a few symbols: a radix pass would spend
    // more on its buckets than an insertion sort spends on them all.
    if (n <= 32) {
        for (int i = 1; i < n; ++i) {
            const std::uint64_t key = keys[i];
            int j = i;
            for (; j > 0 && keys[j - 1] > key; --j) keys[j] = keys[j - 1];
            keys[j] = key;
        }
        return;
    }
    std::uint64_t largest = 0;
    for (int i = 0; i < n; ++i) largest = std::max(largest, keys[i] >> 32);
    std::uint64_t scratch[max_symbols];
    std::uint64_t* from = keys;
    std::uint64_t* to = scratch;
    for (int shift = 32; shift < 64 && (largest >> (shift - 32)) != 0; shift += 8) {
        int start[257] = {};
        for (int i = 0; i < n; ++i) ++start[((from[i] >> shift) & 0xFF) + 1];
        for (int b = 0; b < 256; ++b) start[b + 1] += start[b];
        for (int i = 0; i < n; ++i) to[start[(from[i] >> shift) & 0xFF]++] = from[i];
        std::swap(from, to);
    }
    if (from != keys) std::copy(from, from + n, keys);
}

} // namespace

int huffman_lengths(const std::uint32_t* frequencies, int count, int max_length,
                    std::uint8_t* lengths) {
    // The fixed arrays below hold max_symbols, and the reader walks no code past 16 bits.
    if (count < 0 || count > max_symbols || max_length < 1 || max_length > 16 ||
        (std::uint64_t(1) << max_length) < std::uint64_t(count))
        throw std::invalid_argument("huffman_lengths: " + std::to_string(count) +
                                    " symbols cannot have codes of at most " +
                                    std::to_string(max_length) + " bits");
    // Frequency above, symbol below: sorting the keys orders by frequency, ties by symbol.
    std::uint64_t keys[max_symbols];
    int used = 0;
    for (int s = 0; s < count; ++s) {
        lengths[s] = 0;
        if (frequencies[s] != 0) keys[used++] = (std::uint64_t(frequencies[s]) << 32) | unsigned(s);
    }
    if (used < 2) return used;
    sort_keys(keys, used);
    int depth[max_symbols];
    huffman_depths(keys, used, depth);

    // Count codes per length, folding the too-long ones into the longest allowed length, then
    // give back code space until the Kraft sum is exactly one: each step turns one code at the
    // longest length into nothing by lengthening a shorter code by one bit.
    int per_length[17] = {};
    for (int i = 0; i < used; ++i) ++per_length[std::min(depth[i], max_length)];
    std::uint64_t kraft = 0;
    for (int len = 1; len <= max_length; ++len)
        kraft += std::uint64_t(per_length[len]) << (max_length - len);
    const std::uint64_t full = std::uint64_t(1) << max_length;
    while (kraft > full) {
        --per_length[max_length];
        for (int len = max_length - 1; len >= 1; --len) {
            if (per_length[len] != 0) {
                --per_length[len];
                per_length[len + 1] += 2;
                break;
            }
        }
        --kraft;
    }
    // The leaves are sorted rarest first: the longest codes go to them.
    int leaf = 0;
    for (int len = max_length; len >= 1; --len)
        for (int k = 0; k < per_length[len]; ++k)
            lengths[keys[leaf++] & 0xFFFFFFFFu] = std::uint8_t(len);
    return used;
}

void canonical_codes(const std::uint8_t* lengths, int count, std::uint16_t* codes) {
    int per_length[17] = {};
    for (int s = 0; s < count; ++s) ++per_length[lengths[s]];
    per_length[0] = 0;
    std::uint32_t next[18] = {};
    std::uint32_t code = 0;
    for (int len = 1; len <= 16; ++len) {
        code = (code + per_length[len - 1]) << 1;
        next[len] = code;
    }
    for (int s = 0; s < count; ++s)
        codes[s] = lengths[s] != 0 ? std::uint16_t(next[lengths[s]]++) : 0;
}
