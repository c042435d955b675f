#include "encode/block_split.h"

#include <algorithm>

namespace {

struct Splitter {
    std::size_t count;
    std::size_t granule;
    int candidates;
    std::vector<BlockStats> prefix; // statistics of tokens [0, mark k * granule)
    std::vector<std::size_t>* ends;
};

std::size_t mark_token(const Splitter& s, std::size_t k) {
    return std::min(s.count, k * s.granule);
}

BlockStats range_stats(const Splitter& s, std::size_t ka, std::size_t kb) {
    BlockStats out;
    const BlockStats& a = s.prefix[ka];
    const BlockStats& b = s.prefix[kb];
    for (int i = 0; i < lh5::literal_symbols; ++i) out.literal[i] = b.literal[i] - a.literal[i];
    for (int i = 0; i < lh5::offset_symbols; ++i) out.offset[i] = b.offset[i] - a.offset[i];
    out.tokens = b.tokens - a.tokens;
    return out;
}

// A range too long for one block is priced as the fewest blocks it needs, each paying the
// header of the range's own codes; priced as one block, a forced cut would look free and long
// files would end up in more blocks than they need.
std::uint64_t range_cost(const Splitter& s, std::size_t ka, std::size_t kb) {
    const BlockStats stats = range_stats(s, ka, kb);
    std::uint64_t bits = block_cost_bits(stats);
    if (stats.tokens > encoder_max_block_codes) {
        const std::uint64_t blocks =
            (stats.tokens + encoder_max_block_codes - 1) / encoder_max_block_codes;
        bits += (blocks - 1) * block_header_bits(stats);
    }
    return bits;
}

// whole: the cost of [ka, kb) as one block, known to the caller.
void split_range(Splitter& s, std::size_t ka, std::size_t kb, std::uint64_t whole) {
    const std::size_t tokens = mark_token(s, kb) - mark_token(s, ka);
    if (kb - ka < 2) {
        s.ends->push_back(mark_token(s, kb));
        return;
    }
    const bool must_split = tokens > encoder_max_block_codes;
    std::size_t step = std::max<std::size_t>(1, (kb - ka) / std::size_t(s.candidates));
    std::size_t best_cut = 0;
    std::uint64_t best = UINT64_MAX, best_left = 0, best_right = 0;
    auto try_cut = [&](std::size_t c) {
        std::uint64_t left = range_cost(s, ka, c), right = range_cost(s, c, kb);
        if (left + right < best) {
            best = left + right;
            best_left = left;
            best_right = right;
            best_cut = c;
        }
    };
    for (std::size_t c = ka + step; c < kb; c += step) try_cut(c);
    // The longest first block that fits, so a forced cut need not leave a short block behind.
    if (must_split) try_cut(ka + encoder_max_block_codes / s.granule);
    if (best_cut != 0 && (best < whole || must_split)) {
        split_range(s, ka, best_cut, best_left);
        split_range(s, best_cut, kb, best_right);
    } else {
        s.ends->push_back(mark_token(s, kb));
    }
}

} // namespace

void split_blocks(const Token* tokens, std::size_t count, int granule, int candidates,
                  std::vector<std::size_t>& block_ends) {
    if (count == 0) return;
    Splitter s;
    s.count = count;
    s.granule = std::size_t(std::min<int>(std::max(granule, 1), int(encoder_max_block_codes) / 2));
    s.candidates = std::max(candidates, 2);
    s.ends = &block_ends;
    const std::size_t marks = (count + s.granule - 1) / s.granule;
    s.prefix.resize(marks + 1);
    for (std::size_t k = 0; k < marks; ++k) {
        s.prefix[k + 1] = s.prefix[k];
        std::size_t a = mark_token(s, k), b = mark_token(s, k + 1);
        block_stats_add(s.prefix[k + 1], tokens + a, b - a);
    }
    split_range(s, 0, marks, range_cost(s, 0, marks));
}
