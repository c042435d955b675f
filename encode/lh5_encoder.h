// The -lh5- encoder: one file's bytes in, its compressed bit stream out.
//
// The stream is what an entry's data block holds after its 4-byte size: blocks of LZ77 tokens
// over the 8192-byte window, each with its own three codes. The output depends only on the
// bytes and the level, so files can be compressed on any number of threads with the same result.
//
// How a file is cut up: long runs of one byte (64 KiB and more) become blocks of 256-byte matches
// at distance 1 (one bit each, the run's first byte a literal before them); the rest goes in
// pieces of at most 1 MiB, each parsed (lazily or near-optimally, by level) and split into
// blocks where that pays. Pieces are coded independently, each with the window before it in
// view, and their bits joined in order, so a large file can use several threads and still give
// the same stream.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <vector>

#include "encode/bit_output.h"

// The bit stream of data[0..size) at a level 1..9 (clamped); empty for an empty input. threads
// (at least 1) only changes how fast.
std::vector<std::uint8_t> lh5_encode(const std::uint8_t* data, std::size_t size, int level,
                                     int threads = 1);

// The same work in parts, for callers that spread pieces of many files over one set of threads:
// plan the pieces, code each (in any order, on any thread), join them in order.
struct Lh5Piece {
    std::size_t begin;
    std::size_t end;
    std::size_t run_repeats; // 0: a range to parse; otherwise that many 256-byte repeats
};
// scanned, when given, is told as the plan goes a position below which it reads no more bytes.
std::vector<Lh5Piece> lh5_plan(const std::uint8_t* data, std::size_t size,
                               const std::function<void(std::size_t)>& scanned = {});
BitOutput lh5_encode_piece(const std::uint8_t* data, std::size_t size, const Lh5Piece& piece,
                           int level);
std::vector<std::uint8_t> lh5_join(const std::vector<BitOutput>& pieces);
