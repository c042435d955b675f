// Compression levels 1 to 9: how hard the match finder looks, how the parse is chosen, and how
// finely blocks are split.
//
// Level 1 takes the first good match (greedy: the fastest); levels 2 to 5 parse lazily over
// hash chains (one step of look-ahead); from level 6 the parse is near-optimal: a shortest path
// over every position's matches, priced with the code lengths of the block being coded and
// iterated, since the prices change with the parse they produce.
#pragma once

#include "encode/block_split.h"

constexpr int encode_level_min = 1;
constexpr int encode_level_max = 9;
constexpr int encode_level_default = 5;

struct EncodeLevel {
    int max_chain;            // candidates examined per position (chain steps or tree depth)
    int nice_length;          // a match this long is taken without looking further
    bool binary_tree;         // binary trees instead of hash chains for finding matches
    bool lazy;                // one step of look-ahead before taking a match
    int optimal_passes;       // 0: lazy or greedy parse; otherwise parse-and-price rounds per block
    int optimal_rounds;       // optimal parse: split-then-parse rounds over a piece
    int split_granule;        // tokens between candidate block boundaries
    int split_candidates;     // candidate boundaries priced exactly per range
    SplitSearch split_search; // how candidate boundaries are found (see block_split.h)
};

// The settings of a level; levels outside 1..9 are clamped.
const EncodeLevel& encode_level(int level);
