// Code lengths and canonical codes for the encoder's three prefix codes.
//
// The reader takes codes canonically (shortest first, within one length by symbol number,
// most significant bit first) and cannot walk past 16 bits, so the lengths built here are
// Huffman lengths cut to a limit, with the code space refilled so the code stays complete.
#pragma once

#include <cstdint>

// Fills lengths[0..count) from the frequencies: 0 for a symbol that never occurs, otherwise
// 1..max_length, forming a complete prefix code whenever two or more symbols occur. With one
// symbol in use its length is 0 too: the block writer sends such a code in its single-symbol form.
// Returns the number of symbols in use. Throws std::invalid_argument for more than 512 symbols,
// or a max_length outside 1..16 or too short to give every symbol a code.
int huffman_lengths(const std::uint32_t* frequencies, int count, int max_length,
                    std::uint8_t* lengths);

// The canonical code of every symbol with a non-zero length, right aligned in `codes`.
void canonical_codes(const std::uint8_t* lengths, int count, std::uint16_t* codes);
