// Where one block should end and the next begin.
//
// A block pays for its codes in its header and wins when its statistics differ from its
// neighbours'. The splitter prices a range of tokens as one block and as two at each of a few
// candidate boundaries (aligned to a granule of tokens, priced exactly with block_cost_bits from
// prefix statistics), keeps the cheapest split if it beats the whole, and recurses. A range of
// more than encoder_max_block_codes tokens is always split.
#pragma once

#include <cstddef>
#include <vector>

#include "encode/block_coder.h"

// Appends the end (exclusive token index) of each block covering tokens[0..count).
void split_blocks(const Token* tokens, std::size_t count, int granule, int candidates,
                  std::vector<std::size_t>& block_ends);
