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
// The time goes to those passes and to the block splitter, which builds all three codes for
// every candidate boundary. Level 6 keeps short chains, one pass and coarse blocks. Levels 7
// to 9 find their matches in binary trees: a walk of 16 to 32 steps finds the long matches far
// back that hundreds of chain steps find, in less time (at level 9, 32 tree steps gave what
// 4096 chain steps did, to within a few bytes in a hundred kilobytes), and a deeper walk was
// no smaller. Each of them adds a pass and a round and splits with a finer granule, which was
// a little smaller on the corpus with each halving down to 64 tokens; more than 32 candidate
// boundaries per range found no better splits, since each side is searched again in turn.
// The fine granule costs memory: the splitter keeps the statistics at every granule of a piece
// (about 2 KiB each), at level 9 up to 34 MiB per thread for a piece that does not compress.
const EncodeLevel levels[] = {
    // chain, nice, tree, lazy, passes, rounds, granule, candidates
    {4, 16, false, false, 0, 0, 4096, 8},    // 1
    {8, 32, false, true, 0, 0, 4096, 8},     // 2
    {16, 64, false, true, 0, 0, 2048, 16},   // 3
    {64, 128, false, true, 0, 0, 2048, 16},  // 4
    {256, 256, false, true, 0, 0, 1024, 32}, // 5
    {32, 64, false, false, 1, 1, 2048, 8},   // 6
    {16, 256, true, false, 2, 1, 1024, 32},  // 7
    {24, 256, true, false, 3, 2, 512, 32},   // 8
    {32, 256, true, false, 4, 3, 64, 32},    // 9
};
static_assert(sizeof levels / sizeof levels[0] == encode_level_max - encode_level_min + 1);

} // namespace

const EncodeLevel& encode_level(int level) {
    if (level < encode_level_min) level = encode_level_min;
    if (level > encode_level_max) level = encode_level_max;
    return levels[level - encode_level_min];
}
