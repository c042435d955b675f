// Where one block should end and the next begin.
//
// A block pays for its codes in its header and wins when its statistics differ from its
// neighbours'. The splitter prices a range of tokens as one block and as two at a cut, keeps
// the cheapest cut if it beats the whole, and splits each side again in turn. Cuts fall on a
// granule of tokens. A range of more than encoder_max_block_codes tokens is always split.
//
// The candidate cuts of a range are found in one of two ways:
//   spaced  `candidates` boundaries evenly spaced over the range, each priced exactly
//           (block_cost_bits, from prefix statistics at every granule): cheap where a granule
//           is coarse and a range has few boundaries;
//   sweep   every granule boundary, each estimated from its two sides' entropy in one pass over
//           the range's tokens, then the `candidates` best estimates priced exactly: a finer
//           search for fine granules, at a memory cost that does not grow with the input.
#pragma once

#include <cstddef>
#include <vector>

#include "encode/block_coder.h"

enum class SplitSearch { spaced, sweep };

// Appends the end (exclusive token index) of each block covering tokens[0..count).
void split_blocks(const Token* tokens, std::size_t count, int granule, int candidates,
                  SplitSearch search, std::vector<std::size_t>& block_ends);
