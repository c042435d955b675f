#include "encode/levels.h"

namespace {

// Why each level has its settings (measured on the benchmark corpus: text, sources, binaries,
// images and noise, at one thread). The fast levels trade the last percent or two for speed:
// level 1 looks at 4 candidates and takes what it finds; levels 2 to 5 look further (8 to 256
// chain steps, each level a few times more than the one before) and weigh one step of
// look-ahead. Their blocks are split coarsely (granules of 1024 to 4096 tokens, 8 to 32
// candidate boundaries), since a lazy parse gains little from finer blocks.
//
// From level 6 the parse is near-optimal: each block is parsed again under its own prices for
// up to optimal_passes passes, and the piece is split and parsed again optimal_rounds times.
// Level 6 keeps short chains, one pass and coarse blocks split at evenly spaced candidates.
// Levels 7 to 9 find their matches in binary trees: a walk of 16 to 32 steps finds the long
// matches far back that hundreds of chain steps find, in less time (at level 9, 32 tree steps
// gave what 4096 chain steps did, to within a few bytes in a hundred kilobytes), and a deeper
// walk was no smaller. They split with the sweep, which weighs every boundary of a granule and
// prices the best few estimates exactly: at level 7 a 64-token granule with 8 priced was 0.09%
// smaller than a 256-token one with 4 (for a tenth more time), and pricing 32 estimates found
// 0.02% more than 8. Level 7
// takes the coarser granule and one round, level 8 the fine granule (4 priced) and two rounds,
// level 9 a deeper tree walk and 8 priced. Each parses once a round: every round splits the
// last round's tokens afresh, so the blocks move to where the new parse changed the
// statistics, and a round paid more than a pass (at level 9, three rounds of one pass came
// out as small as three of four passes, in two thirds of the time). Level 9 stops at two
// rounds: a third was 0.04% smaller for a quarter more time. The sweep keeps no statistics
// per granule, so the memory a piece takes does not grow with the fine granule.
constexpr SplitSearch spaced = SplitSearch::spaced, sweep = SplitSearch::sweep;

const EncodeLevel levels[] = {
    // chain, nice, tree, lazy, passes, rounds, granule, candidates, search
    {4, 16, false, false, 0, 0, 4096, 8, spaced},    // 1
    {8, 32, false, true, 0, 0, 4096, 8, spaced},     // 2
    {16, 64, false, true, 0, 0, 2048, 16, spaced},   // 3
    {64, 128, false, true, 0, 0, 2048, 16, spaced},  // 4
    {256, 256, false, true, 0, 0, 1024, 32, spaced}, // 5
    {32, 64, false, false, 1, 1, 2048, 8, spaced},   // 6
    {16, 256, true, false, 1, 1, 256, 4, sweep},     // 7
    {24, 256, true, false, 1, 2, 64, 4, sweep},      // 8
    {32, 256, true, false, 1, 2, 64, 8, sweep},      // 9
};
static_assert(sizeof levels / sizeof levels[0] == encode_level_max - encode_level_min + 1);

} // namespace

const EncodeLevel& encode_level(int level) {
    if (level < encode_level_min) level = encode_level_min;
    if (level > encode_level_max) level = encode_level_max;
    return levels[level - encode_level_min];
}
