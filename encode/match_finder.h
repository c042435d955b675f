// Finding earlier copies of the bytes at a position within the 8192-byte window, in one of two
// ways: hash chains (fast to insert into, for the levels that look at few candidates) or binary
// trees (for the levels that want every length a long way back at little cost per position).
//
// Data model: `head` maps a hash of the three bytes at a position to the most recent position
// with that hash (plus one; 0 is "none"). Every position is kept in a ring indexed by position
// and twice the window long, so what the ring says about a position is intact for as long as
// that position is within reach (distance <= 8192) of the position being searched:
//   chains  `links` holds one entry per position, the position before it with the same hash;
//   trees   `links` holds two per position, the roots of its two subtrees: the earlier
//           positions with the same hash whose following bytes sort below it and above it.
//           Each position becomes the root of its hash's tree when it is inserted, so along any
//           path down a tree the positions only get older, and a walk can stop at the first
//           position out of reach.
// Positions are inserted in increasing order, each once. Stored positions are absolute, so a
// link to a position whose slot has since been reused is still seen to be out of reach.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "decode/lh5_constants.h"

struct Match {
    std::uint16_t length;   // 3..256
    std::uint16_t distance; // 1..8192
};

struct MatchFinder {
    const std::uint8_t* data = nullptr;
    std::size_t size = 0;
    std::size_t next_insert = 0; // every position below this is inserted
    int tree_depth = 0;          // 0: hash chains; otherwise trees, walked this many steps deep
    std::vector<std::uint32_t> head;
    std::vector<std::uint32_t> links;
};

constexpr int match_hash_bits = 15;
constexpr std::uint32_t match_ring_size = 2 * lh5::window_size;

// tree_depth 0 chooses hash chains; above 0, binary trees and how deep an insertion walks (a
// search walks as deep as its max_chain).
void match_finder_init(MatchFinder& finder, const std::uint8_t* data, std::size_t size,
                       int tree_depth = 0);

// Inserts every position from next_insert up to (not including) position; positions more than
// a window behind it are skipped, since nothing can reach them any more.
void match_finder_advance(MatchFinder& finder, std::size_t position);

// The longest match at position (inserting everything before it first), walking at most
// max_chain candidates and stopping early at nice_length. Length 0 when there is none.
// The position itself is inserted.
Match match_finder_longest(MatchFinder& finder, std::size_t position, int max_chain,
                           int nice_length);

// Every match that is longer than all nearer ones at position, shortest first: for each length,
// the nearest distance the walk saw reach it. Returns how many were written to out (room for
// lh5::max_match - 2). The position itself is inserted.
int match_finder_all(MatchFinder& finder, std::size_t position, int max_chain, int nice_length,
                     Match* out);

// How many bytes a and b have in common from the start, at most limit.
int common_length(const std::uint8_t* a, const std::uint8_t* b, int limit);
