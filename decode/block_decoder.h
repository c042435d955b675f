// The -lh5- block decoder: one entry's stream turned into its bytes, a chunk of up to 8192 at a
// time, written straight into the 8192-byte window that is also the output buffer.
//
// Decoder: everything one entry's decoding works on, passed by pointer; the stub has one, with
// static storage (run_decoder, payload/extract.h), the tool one per thread.
//   input    the bit input and its byte source
//   block    where the stream stands between chunks (BlockDecoder below)
//   buffers  the tables, the window and the input buffer (decode/decoder_buffers.h)
//
// BlockDecoder:
//   block_codes_left  literal/length codes still to come in this block; 0: a block header is
//                     read before the next code (a stored count of 0 means 65536)
//   copy_left         bytes of the current match still to copy (0: no match under way)
//   copy_source       window index of the next byte the match copies, 0..8191
//
// Every chunk is written from window index 0, and every chunk but an entry's last is exactly
// 8192 bytes, so a chunk index is the output position mod 8192 and the window always holds the
// 8192 most recent bytes that matches refer to, across chunks too.
//
// Whatever the stream holds, decode_chunk returns after exactly the bytes asked for and never
// reads or writes outside its buffers: counts and runs are bounded by their arrays, lengths
// above 16 are clamped, and the table builder and lookups are safe on any lengths
// (decode/code_table.h). Damage shows only in the bytes, that is in the entry's CRC.
#pragma once

#include <cstdint>

#include "decode/bit_input.h"
#include "decode/code_table.h"
#include "decode/decoder_buffers.h"

struct BlockDecoder {
    std::uint16_t block_codes_left;
    std::uint16_t copy_left;
    std::uint16_t copy_source;
};

struct Decoder {
    BitInput input;
    BlockDecoder block;
    DecoderBuffers buffers;
};

// The decoder's tables over its buffers, which must exist.
CodeTable literal_code(const Decoder* d);
CodeTable aux_code(const Decoder* d, std::uint16_t symbols);
TreeNodes tree_nodes(const Decoder* d);

// Starts an entry: primes the bit input (which must have been reset for it) and forgets any
// block or match of the last entry. The window, copy source and codes keep what they held.
void start_entry_decoding(Decoder* d);

// Writes the entry's next count bytes (1..8192) to window[0 .. count - 1].
void decode_chunk(Decoder* d, std::uint32_t count, std::uint8_t* window);

// The pieces of the stream, for tests.
std::uint16_t next_code(Decoder* d);
std::uint16_t next_match_offset(Decoder* d);
void read_length_set(Decoder* d, int set_size, int count_bits, int zero_run_index);
void read_literal_lengths(Decoder* d);
