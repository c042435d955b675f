// Hash chains over the 8192-byte window, the encoder's one way of finding matches.
//
// Data model: `head` maps a hash of the three bytes at a position to the most recent position
// with that hash (plus one; 0 is "none"); `previous`, a ring indexed by position, links every
// inserted position to the one before it with the same hash. The ring is twice the window, so a
// link is still intact for every candidate within reach (distance <= 8192) of the position
// being searched. Positions are inserted in increasing order, each once.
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
    std::size_t next_insert = 0; // every position below this is in the chains
    std::vector<std::uint32_t> head;
    std::vector<std::uint32_t> previous;
};

constexpr int match_hash_bits = 15;
constexpr std::uint32_t match_ring_size = 2 * lh5::window_size;

void match_finder_init(MatchFinder& finder, const std::uint8_t* data, std::size_t size);

// Inserts every position from next_insert up to (not including) position; positions more than
// a window behind it are skipped, since nothing can reach them any more.
void match_finder_advance(MatchFinder& finder, std::size_t position);

// The longest match at position (inserting everything before it first), walking at most
// max_chain candidates and stopping early at nice_length. Length 0 when there is none.
// The position itself is inserted.
Match match_finder_longest(MatchFinder& finder, std::size_t position, int max_chain,
                           int nice_length);

// Every match that is longer than all nearer ones at position, shortest first: for each length,
// the nearest distance that reaches it. Returns how many were written to out (room for
// lh5::max_match - 2). The position itself is inserted.
int match_finder_all(MatchFinder& finder, std::size_t position, int max_chain, int nice_length,
                     Match* out);
