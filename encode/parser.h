// Parsers: turn a range of the input into Tokens.
//
// Every parser works on [begin, end) of one file's bytes and may refer back up to a window
// before begin (the match finder sees the whole file). A token never runs past end, so ranges
// are independent units that follow each other.
//
// The near-optimal parse needs every position's candidate matches several times (once per
// pricing round), so they are found once into a MatchTable.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "encode/block_coder.h"
#include "encode/levels.h"
#include "encode/match_finder.h"

// Greedy or lazy parse straight from the hash chains.
void parse_lazy(MatchFinder& finder, std::size_t begin, std::size_t end, const EncodeLevel& level,
                std::vector<Token>& out);

// Candidate matches of every position in [begin, end): position begin + i has the matches
// matches[first[i]] .. matches[first[i + 1] - 1], shortest first, each the nearest reaching its
// length; of those whose distances share an offset symbol only the longest is kept. After a
// match of nice length the positions it covers are given none.
struct MatchTable {
    std::size_t begin = 0;
    std::size_t end = 0;
    std::vector<std::uint32_t> first;
    std::vector<Match> matches;
};

void match_table_fill(MatchTable& table, MatchFinder& finder, std::size_t begin, std::size_t end,
                      const EncodeLevel& level);

// A first parse from the table alone (the longest match, one step of look-ahead), to price the
// first round of the optimal parse.
void parse_from_table(const MatchTable& table, const std::uint8_t* data, std::vector<Token>& out);

// Bits per literal/length symbol and per offset symbol (extra bits included), taken from one
// block's codes; symbols the block does not use are priced a little above its longest code.
struct PriceModel {
    std::uint32_t literal[lh5::literal_symbols];
    std::uint32_t offset[lh5::offset_symbols];
};

void price_model_from_stats(const BlockStats& stats, PriceModel& prices);
// The same from the statistics of these tokens: the prices a parse of them sets for the next.
void price_model_from_tokens(const Token* tokens, std::size_t count, PriceModel& prices);

// The cheapest parse of [begin, end) (a sub-range of the table) under the prices.
void parse_optimal(const MatchTable& table, const std::uint8_t* data, std::size_t begin,
                   std::size_t end, const EncodeLevel& level, const PriceModel& prices,
                   std::vector<Token>& out);
