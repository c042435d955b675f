#include "encode/levels.h"

namespace {

// Why each level has its settings (measured on the benchmark corpus: text, sources, binaries,
// images and noise, at one thread). The fast levels trade the last percent or two for speed:
// level 1 looks at 4 candidates and takes what it finds; levels 2 to 5 look further (8 to 256
// chain steps, each level a few times more than the one before) and weigh one step of
// look-ahead. Their blocks are split coarsely (granules of 1024 to 4096 tokens, 8 to 32
// candidate boundaries), since a lazy parse gains little from finer blocks.
//
// From level 6 the parse is near-optimal, and its cost is the parse and the pricing rounds
// rather than the search: level 6 keeps short chains and one round. Levels 7 to 9 find their
// matches in binary trees: a tree walk of 16 to 32 steps finds more of the long matches a long
// way back than hundreds of chain steps, for less time, and the optimal parse wants those. A
// deeper walk than 32 finds matches the parse rarely uses (and was no smaller). Those levels
// spend the time saved on more pricing passes and rounds, each re-splitting the blocks with a
// finer granule; more than 32 candidate boundaries per range found no better splits, as each
// side is searched again in turn.
const EncodeLevel levels[] = {
    // tree, chain, nice, lazy, passes, rounds, granule, candidates
    {false, 4, 16, false, 0, 0, 4096, 8},    // 1
    {false, 8, 32, true, 0, 0, 4096, 8},     // 2
    {false, 16, 64, true, 0, 0, 2048, 16},   // 3
    {false, 64, 128, true, 0, 0, 2048, 16},  // 4
    {false, 256, 256, true, 0, 0, 1024, 32}, // 5
    {false, 32, 64, false, 1, 1, 2048, 8},   // 6
    {true, 16, 256, false, 2, 1, 1024, 32},  // 7
    {true, 24, 256, false, 3, 2, 512, 32},   // 8
    {true, 32, 256, false, 4, 3, 64, 32},    // 9
};
static_assert(sizeof levels / sizeof levels[0] == encode_level_max - encode_level_min + 1);

} // namespace

const EncodeLevel& encode_level(int level) {
    if (level < encode_level_min) level = encode_level_min;
    if (level > encode_level_max) level = encode_level_max;
    return levels[level - encode_level_min];
}
