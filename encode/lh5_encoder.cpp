#include "encode/lh5_encoder.h"

#include <algorithm>
#include <atomic>
#include <stdexcept>
#include <string>
#include <thread>

#include "encode/bit_output.h"
#include "encode/block_coder.h"
#include "encode/block_split.h"
#include "encode/levels.h"
#include "encode/match_finder.h"
#include "encode/parser.h"

namespace {

constexpr std::size_t segment_bytes = std::size_t(1) << 20;
constexpr std::size_t long_run_bytes = 65536;

struct Run {
    std::size_t start; // first byte of the run; size when there is none
    std::size_t end;
};

// The first run of long_run_bytes or more identical bytes that starts in [from, limit); a run
// that began before from counts from from. Such a run holds one of the points a stride apart
// from `from` within its first stride bytes, so only the runs through those points are measured.
Run find_long_run(const std::uint8_t* data, std::size_t size, std::size_t from, std::size_t limit) {
    constexpr std::size_t stride = long_run_bytes / 2;
    for (std::size_t p = from; p < size && p < limit + stride; p += stride) {
        std::size_t start = p;
        while (start > from && data[start - 1] == data[p]) --start;
        if (start >= limit) break;
        std::size_t end = p + 1;
        while (end < size && data[end] == data[p]) ++end;
        if (end - start >= long_run_bytes) return {start, end};
    }
    return {size, size};
}

void write_blocks(BitOutput& out, const std::vector<Token>& tokens,
                  const std::vector<std::size_t>& ends) {
    std::size_t start = 0;
    for (std::size_t end : ends) {
        block_write(out, tokens.data() + start, end - start);
        start = end;
    }
}

std::size_t token_span(const Token* tokens, std::size_t count) {
    std::size_t bytes = 0;
    for (std::size_t i = 0; i < count; ++i) bytes += tokens[i].length == 0 ? 1 : tokens[i].length;
    return bytes;
}

// A block's byte range whose last pass did not pay: parsed again under the prices of its own
// tokens, it would give the same tokens again.
struct SettledBlock {
    std::size_t begin;
    std::size_t end;
    bool operator<(const SettledBlock& o) const { return begin < o.begin; }
};

// One round: the blocks that `tokens` split into, each parsed again with the prices of its own
// latest parse until that stops paying. A block that the round before settled, on the same
// bytes, is kept as it is: its tokens would come out the same. `settled` is what the round
// before settled on entry, what this one did on return.
void optimise_blocks(const MatchTable& table, const std::uint8_t* data, const EncodeLevel& level,
                     const std::vector<Token>& tokens, std::vector<Token>& out,
                     std::vector<SettledBlock>& settled, std::vector<std::size_t>& out_ends) {
    std::vector<std::size_t> ends;
    out_ends.clear();
    split_blocks(tokens.data(), tokens.size(), level.split_granule, level.split_candidates,
                 level.split_search, ends);
    std::vector<SettledBlock> now_settled;
    std::size_t token_start = 0, pos = table.begin;
    std::vector<Token> candidate;
    for (std::size_t token_end : ends) {
        const Token* block = tokens.data() + token_start;
        const std::size_t block_tokens = token_end - token_start;
        const std::size_t block_end = pos + token_span(block, block_tokens);
        const SettledBlock range{pos, block_end};
        auto before = std::lower_bound(settled.begin(), settled.end(), range);
        if (before != settled.end() && before->begin == pos && before->end == block_end) {
            out.insert(out.end(), block, block + block_tokens);
            out_ends.push_back(out.size());
            now_settled.push_back(range);
            token_start = token_end;
            pos = block_end;
            continue;
        }
        std::vector<Token> best(block, block + block_tokens);
        std::uint64_t best_cost = tokens_cost_bits(best.data(), best.size());
        for (int pass = 0; pass < level.optimal_passes; ++pass) {
            PriceModel prices;
            price_model_from_tokens(best.data(), best.size(), prices);
            candidate.clear();
            parse_optimal(table, data, pos, block_end, level, prices, candidate);
            std::uint64_t cost = tokens_cost_bits(candidate.data(), candidate.size());
            if (cost >= best_cost) {
                now_settled.push_back(range);
                break;
            }
            best.swap(candidate);
            best_cost = cost;
        }
        out.insert(out.end(), best.begin(), best.end());
        out_ends.push_back(out.size());
        token_start = token_end;
        pos = block_end;
    }
    settled.swap(now_settled);
}

// Near-optimal parse of [begin, end): a first parse splits the range into blocks, each block is
// parsed anew with its own prices; the result is split again (its blocks now fall elsewhere) and
// parsed again, for as many rounds as the level asks.
void parse_range_optimal(MatchFinder& finder, std::size_t begin, std::size_t end,
                         const EncodeLevel& level, std::vector<Token>& out,
                         std::vector<std::size_t>& ends) {
    MatchTable table;
    match_table_fill(table, finder, begin, end, level);
    std::vector<Token> tokens;
    parse_from_table(table, finder.data, tokens);
    std::vector<SettledBlock> settled;
    for (int round = 0; round < level.optimal_rounds; ++round) {
        std::vector<Token> next;
        optimise_blocks(table, finder.data, level, tokens, next, settled, ends);
        tokens.swap(next);
    }
    out.insert(out.end(), tokens.begin(), tokens.end());
}

// The parse must cover [begin, end) exactly, with no copy from before the file's first byte:
// either fault gives a stream that decodes to other bytes, found only when an installation's
// CRC fails. Checked on every parse, since it costs a pass over the tokens.
void check_parse(const std::vector<Token>& tokens, std::size_t begin, std::size_t end) {
    std::size_t pos = begin;
    for (const Token& t : tokens) {
        if (t.length != 0 && t.value > pos)
            throw std::logic_error("-lh5- encoder: a match at " + std::to_string(pos) +
                                   " reaches before the data");
        pos += t.length == 0 ? 1 : t.length;
    }
    if (pos != end)
        throw std::logic_error("-lh5- encoder: the parse of " + std::to_string(begin) + ".." +
                               std::to_string(end) + " ends at " + std::to_string(pos));
}

void encode_range(BitOutput& out, MatchFinder& finder, std::size_t begin, std::size_t end,
                  const EncodeLevel& level) {
    if (begin >= end) return;
    std::vector<Token> tokens;
    std::vector<std::size_t> ends;
    if (level.optimal_passes > 0)
        parse_range_optimal(finder, begin, end, level, tokens, ends);
    else
        parse_lazy(finder, begin, end, level, tokens);
    check_parse(tokens, begin, end);
    if (ends.empty())
        split_blocks(tokens.data(), tokens.size(), level.split_granule, level.split_candidates,
                     level.split_search, ends);
    write_blocks(out, tokens, ends);
}

// count * 256 bytes that repeat the byte before them, in blocks of up to 65536 codes.
void encode_run(BitOutput& out, std::size_t count) {
    const Token repeat{lh5::max_match, 1};
    std::vector<Token> tokens(std::min<std::size_t>(count, encoder_max_block_codes), repeat);
    while (count > 0) {
        std::size_t n = std::min<std::size_t>(count, encoder_max_block_codes);
        block_write(out, tokens.data(), n);
        count -= n;
    }
}

} // namespace

std::vector<Lh5Piece> lh5_plan(const std::uint8_t* data, std::size_t size,
                               const std::function<void(std::size_t)>& scanned) {
    std::vector<Lh5Piece> pieces;
    std::size_t pos = 0;
    while (pos < size) {
        if (scanned) scanned(pos);
        const std::size_t limit = std::min(size, pos + segment_bytes);
        Run run = find_long_run(data, size, pos, limit);
        if (run.start >= limit) {
            pieces.push_back({pos, limit, 0});
            pos = limit;
            continue;
        }
        // The run's first byte goes out as a literal; the repeats copy it from distance 1.
        pieces.push_back({pos, run.start + 1, 0});
        std::size_t repeats = (run.end - run.start - 1) / lh5::max_match;
        pieces.push_back({run.start + 1, run.start + 1 + repeats * lh5::max_match, repeats});
        pos = run.start + 1 + repeats * lh5::max_match;
    }
    return pieces;
}

BitOutput lh5_encode_piece(const std::uint8_t* data, std::size_t size, const Lh5Piece& piece,
                           int level_number) {
    BitOutput out;
    if (piece.run_repeats != 0) {
        encode_run(out, piece.run_repeats);
        return out;
    }
    const EncodeLevel& level = encode_level(level_number);
    MatchFinder finder;
    match_finder_init(finder, data, size, level.binary_tree ? level.max_chain : 0);
    match_finder_advance(finder, piece.begin);
    encode_range(out, finder, piece.begin, piece.end, level);
    return out;
}

std::vector<std::uint8_t> lh5_join(const std::vector<BitOutput>& pieces) {
    BitOutput out;
    for (const BitOutput& piece : pieces) bit_output_append(out, piece);
    bit_output_finish(out);
    return std::move(out.bytes);
}

std::vector<std::uint8_t> lh5_encode(const std::uint8_t* data, std::size_t size, int level,
                                     int threads) {
    const std::vector<Lh5Piece> pieces = lh5_plan(data, size);
    std::vector<BitOutput> coded(pieces.size());
    std::atomic<std::size_t> next{0};
    auto work = [&] {
        for (std::size_t i; (i = next++) < pieces.size();)
            coded[i] = lh5_encode_piece(data, size, pieces[i], level);
    };
    std::vector<std::thread> helpers;
    const std::size_t workers =
        std::min<std::size_t>(std::size_t(std::max(threads, 1)), pieces.size());
    for (std::size_t t = 1; t < workers; ++t) helpers.emplace_back(work);
    work();
    for (std::thread& t : helpers) t.join();
    return lh5_join(coded);
}
