#include "encode/block_split.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <vector>

namespace {

// Estimates are kept in fixed point, 1/65536 of a bit, so that they add and subtract exactly:
// a side's figure depends only on its counts, not on the order tokens came and went.
using Fixed = std::int64_t;
constexpr double fixed_one = 65536.0;

// f log2 f. n symbols whose kinds are seen f_s times take about n log2 n - sum f_s log2 f_s
// bits (their entropy), which the block's prefix code comes close to.
Fixed f_log_f(std::uint64_t f) {
    return f < 2 ? 0 : Fixed(double(f) * std::log2(double(f)) * fixed_one + 0.5);
}

// What one more of a kind already seen f times adds to f log2 f, from a table for every count a
// piece of input can give (its tokens, its matches, each kind): the sweep below asks for it
// four times a token. Made when a split is first asked for, since most commands never split.
constexpr std::uint32_t growth_table_size = 1u << 20;

const std::int32_t* growth_table() {
    static const std::vector<std::int32_t> table = [] {
        std::vector<std::int32_t> at(growth_table_size);
        for (std::uint32_t f = 0; f < growth_table_size; ++f)
            at[f] = std::int32_t(f_log_f(f + 1) - f_log_f(f));
        return at;
    }();
    return table.data();
}

// A rough price of a block's header for each symbol its codes give a length, and for the rest
// of it: what makes a cut that leaves a sliver cost something before the exact price is taken.
constexpr Fixed header_bits_per_literal = Fixed(5 * fixed_one);
constexpr Fixed header_bits_per_offset = Fixed(3 * fixed_one);
constexpr Fixed header_bits_fixed = Fixed(40 * fixed_one);

// One side of a cut: its counts, the number of kinds in use, and the entropy's two parts kept
// up to date (total: n log2 n over the tokens and over the matches; kinds: the sum of f log2 f).
struct Side {
    const std::int32_t* growth = growth_table();
    BlockStats stats;
    std::uint32_t matches = 0;
    int literal_kinds = 0;
    int offset_kinds = 0;
    Fixed total = 0;
    Fixed kinds = 0;
};

void side_from_stats(Side& side, const BlockStats& stats) {
    side.stats = stats;
    side.matches = 0;
    side.literal_kinds = 0;
    side.offset_kinds = 0;
    side.kinds = 0;
    for (int s = 0; s < lh5::literal_symbols; ++s) {
        side.literal_kinds += stats.literal[s] != 0;
        side.kinds += f_log_f(stats.literal[s]);
    }
    for (int p = 0; p < lh5::offset_symbols; ++p) {
        side.matches += stats.offset[p];
        side.offset_kinds += stats.offset[p] != 0;
        side.kinds += f_log_f(stats.offset[p]);
    }
    side.total = f_log_f(stats.tokens) + f_log_f(side.matches);
}

Fixed growth(const Side& side, std::uint32_t f) {
    return f < growth_table_size ? side.growth[f] : f_log_f(f + 1) - f_log_f(f);
}

void side_add(Side& side, const Token& t) {
    std::uint32_t& n = side.stats.literal[token_symbol(t)];
    side.kinds += growth(side, n);
    side.literal_kinds += n++ == 0;
    side.total += growth(side, side.stats.tokens++);
    if (t.length == 0) return;
    std::uint32_t& m = side.stats.offset[offset_symbol(t.value)];
    side.kinds += growth(side, m);
    side.offset_kinds += m++ == 0;
    side.total += growth(side, side.matches++);
}

void side_remove(Side& side, const Token& t) {
    std::uint32_t& n = side.stats.literal[token_symbol(t)];
    side.kinds -= growth(side, --n);
    side.literal_kinds -= n == 0;
    side.total -= growth(side, --side.stats.tokens);
    if (t.length == 0) return;
    std::uint32_t& m = side.stats.offset[offset_symbol(t.value)];
    side.kinds -= growth(side, --m);
    side.offset_kinds -= m == 0;
    side.total -= growth(side, --side.matches);
}

// The estimated bits of a side: its entropy (the offsets' extra bits left out, since they are
// the same wherever the cut falls) and a header for each block its count needs.
Fixed side_estimate(const Side& side) {
    if (side.stats.tokens == 0) return 0;
    const Fixed blocks =
        Fixed((side.stats.tokens + encoder_max_block_codes - 1) / encoder_max_block_codes);
    const Fixed header = header_bits_fixed + side.literal_kinds * header_bits_per_literal +
                         side.offset_kinds * header_bits_per_offset;
    return side.total - side.kinds + blocks * header;
}

// A range too long for one block is priced as the fewest blocks it needs, each paying the
// header of the range's own codes; priced as one block, a forced cut would look free and long
// files would end up in more blocks than they need.
std::uint64_t range_cost(const BlockStats& stats) {
    std::uint64_t bits = block_cost_bits(stats);
    if (stats.tokens > encoder_max_block_codes) {
        const std::uint64_t blocks =
            (stats.tokens + encoder_max_block_codes - 1) / encoder_max_block_codes;
        bits += (blocks - 1) * block_header_bits(stats);
    }
    return bits;
}

void stats_difference(const BlockStats& whole, const BlockStats& part, BlockStats& out) {
    for (int i = 0; i < lh5::literal_symbols; ++i)
        out.literal[i] = whole.literal[i] - part.literal[i];
    for (int i = 0; i < lh5::offset_symbols; ++i) out.offset[i] = whole.offset[i] - part.offset[i];
    out.tokens = whole.tokens - part.tokens;
}

// Evenly spaced candidates, each priced exactly from prefix statistics at every granule: for
// coarse granules, where a range has few boundaries and a sweep over its tokens would cost more
// than pricing them all.
struct SpacedSplitter {
    std::size_t count;
    std::size_t granule;
    int candidates;
    std::vector<BlockStats> prefix; // statistics of tokens [0, mark k * granule)
    std::vector<std::size_t>* ends;
};

std::size_t mark_token(const SpacedSplitter& s, std::size_t k) {
    return std::min(s.count, k * s.granule);
}

std::uint64_t range_cost(const SpacedSplitter& s, std::size_t ka, std::size_t kb) {
    BlockStats stats;
    stats_difference(s.prefix[kb], s.prefix[ka], stats);
    return range_cost(stats);
}

// whole: the cost of marks [ka, kb) as one block, known to the caller.
void split_spaced(SpacedSplitter& s, std::size_t ka, std::size_t kb, std::uint64_t whole) {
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
        split_spaced(s, ka, best_cut, best_left);
        split_spaced(s, best_cut, kb, best_right);
    } else {
        s.ends->push_back(mark_token(s, kb));
    }
}

void split_blocks_spaced(const Token* tokens, std::size_t count, std::size_t granule,
                         int candidates, std::vector<std::size_t>& block_ends) {
    SpacedSplitter s;
    s.count = count;
    s.granule = granule;
    s.candidates = std::max(candidates, 2);
    s.ends = &block_ends;
    const std::size_t marks = (count + s.granule - 1) / s.granule;
    s.prefix.resize(marks + 1);
    for (std::size_t k = 0; k < marks; ++k) {
        s.prefix[k + 1] = s.prefix[k];
        std::size_t a = mark_token(s, k), b = mark_token(s, k + 1);
        block_stats_add(s.prefix[k + 1], tokens + a, b - a);
    }
    split_spaced(s, 0, marks, range_cost(s, 0, marks));
}

struct Range {
    std::size_t begin;
    std::size_t end;
    BlockStats stats;
    std::uint64_t cost; // as one block (or the fewest its count allows)
};

// The fewest blocks that tokens from a granule boundary need, when every cut falls on one: the
// longest block is then the longest whole number of granules that fits.
std::size_t blocks_needed(std::size_t tokens, std::size_t granule) {
    const std::size_t longest = encoder_max_block_codes / granule * granule;
    return (tokens + longest - 1) / longest;
}

// A cut that leaves the two sides needing more blocks than another cut loses to it whatever the
// estimates say: a block more is a header more, which lopsided cuts in a row of a range too long
// for one block would each add.
struct Candidate {
    std::size_t blocks;
    Fixed estimate;
    std::size_t cut;
};

bool better_candidate(const Candidate& a, const Candidate& b) {
    return a.blocks != b.blocks ? a.blocks < b.blocks : a.estimate < b.estimate;
}

struct SweepSplitter {
    const Token* tokens;
    std::size_t granule;
    std::size_t priced; // how many of the best estimated cuts of a range are priced exactly
    Side left, right;   // the sweep's two sides, kept here rather than made for every range
    std::vector<Candidate> best;
};

// Keeps the `priced` best candidates, best first; of equal ones the earliest cut.
void keep_candidate(SweepSplitter& s, Candidate c) {
    std::vector<Candidate>& best = s.best;
    if (best.size() == s.priced && !better_candidate(c, best.back())) return;
    if (best.size() == s.priced) best.pop_back();
    best.insert(std::upper_bound(best.begin(), best.end(), c, better_candidate), c);
}

// Every granule boundary inside the range is a candidate cut: one sweep moves the tokens from
// the right side to the left and estimates both sides at each boundary. Leaves the best in
// s.best, by position.
void estimate_cuts(SweepSplitter& s, const Range& r) {
    s.best.clear();
    const std::size_t first = (r.begin / s.granule + 1) * s.granule;
    if (first >= r.end) return;
    side_from_stats(s.left, BlockStats{});
    side_from_stats(s.right, r.stats);
    std::size_t at = r.begin;
    for (std::size_t cut = first; cut < r.end; cut += s.granule) {
        for (; at < cut; ++at) {
            side_add(s.left, s.tokens[at]);
            side_remove(s.right, s.tokens[at]);
        }
        keep_candidate(s, {blocks_needed(s.left.stats.tokens, s.granule) +
                               blocks_needed(s.right.stats.tokens, s.granule),
                           side_estimate(s.left) + side_estimate(s.right), cut});
    }
    std::sort(s.best.begin(), s.best.end(),
              [](const Candidate& a, const Candidate& b) { return a.cut < b.cut; });
}

// The best estimated cuts of a range are priced exactly and the cheapest is taken when its two
// blocks cost less than the one (or the range is too long for one block); each side is then
// split in turn. Ranges wait on a stack of their own rather than the call stack, since a run of
// lopsided cuts can go thousands deep.
void split_blocks_sweep(const Token* tokens, std::size_t count, std::size_t granule, int candidates,
                        std::vector<std::size_t>& block_ends) {
    SweepSplitter s;
    s.tokens = tokens;
    s.granule = granule;
    s.priced = std::size_t(std::max(candidates, 1));
    std::vector<Range> pending(1);
    pending[0].begin = 0;
    pending[0].end = count;
    block_stats_add(pending[0].stats, tokens, count);
    pending[0].cost = range_cost(pending[0].stats);
    Range a, b, left;
    while (!pending.empty()) {
        const Range r = pending.back();
        pending.pop_back();
        estimate_cuts(s, r);
        std::uint64_t best = UINT64_MAX;
        auto price = [&](const Range& l) {
            Range right{l.end, r.end, {}, 0};
            stats_difference(r.stats, l.stats, right.stats);
            right.cost = range_cost(right.stats);
            const std::uint64_t cost = range_cost(l.stats);
            if (cost + right.cost < best) {
                best = cost + right.cost;
                a = l;
                a.cost = cost;
                b = right;
            }
        };
        // A range too long for one block is first tried with the longest first block that
        // fits, which a cut by estimate must then beat: where the statistics do not change,
        // every cut looks alike and the earliest would leave a short block behind at each step.
        if (r.stats.tokens > encoder_max_block_codes) {
            const std::size_t longest = (r.begin + encoder_max_block_codes) / s.granule * s.granule;
            left = {r.begin, longest, {}, 0};
            block_stats_add(left.stats, tokens + left.begin, left.end - left.begin);
            price(left);
        }
        left = {r.begin, r.begin, {}, 0};
        for (const Candidate& c : s.best) {
            block_stats_add(left.stats, tokens + left.end, c.cut - left.end);
            left.end = c.cut;
            price(left);
        }
        if (best < r.cost || (best != UINT64_MAX && r.stats.tokens > encoder_max_block_codes)) {
            pending.push_back(b); // the left side is taken first, so the ends come in order
            pending.push_back(a);
        } else {
            block_ends.push_back(r.end);
        }
    }
}

} // namespace

void split_blocks(const Token* tokens, std::size_t count, int granule, int candidates,
                  SplitSearch search, std::vector<std::size_t>& block_ends) {
    if (count == 0) return;
    const std::size_t g =
        std::size_t(std::min<int>(std::max(granule, 1), int(encoder_max_block_codes) / 2));
    if (search == SplitSearch::sweep)
        split_blocks_sweep(tokens, count, g, candidates, block_ends);
    else
        split_blocks_spaced(tokens, count, g, candidates, block_ends);
}
