// Decoding one payload entry: its data block decoded chunk by chunk, each chunk folded into the
// entry's CRC-16 and handed to a sink (the installer's writes the file and moves the progress
// panel: installer/extract_entry.h).
//
// Decoding state, for the entry being decoded (one per call, on the caller's decoder):
//   original size   the u32 at the start of the data block; bounds the decoding
//   most            the caller's bound on top of it (the walk's: the header's size and a little)
//   remaining       bytes still to decode
//   after input     bytes decoded since the stream's input was spent
//   CRC             the Crc16 accumulator over the decoded bytes
//
// A decoder's buffers (decode/decoder_buffers.h) are allocated by prepare_decoder; the stub's
// one decoder, run_decoder, gets them from the first prepare_extraction and keeps them to the
// end of the process. Decoders share nothing, so the tool decodes entries on several threads at
// once, each with its own.
#pragma once

#include <cstdint>

#include "decode/block_decoder.h"

// The stub's decoder: static storage, buffers from prepare_extraction.
extern Decoder run_decoder;

// Allocates the decoder's buffers and fills its CRC table, once; later calls do nothing. False
// when the buffers cannot be had: nothing can be decoded then.
bool prepare_decoder(Decoder* decoder);
// Gives a prepared decoder's buffers back (the tool's decoders; the stub's lives to the end).
void release_decoder(Decoder* decoder);
// prepare_decoder for run_decoder.
bool prepare_extraction();

// Receives each decoded chunk; returning false ends the decoding of this entry there (a write
// that failed, or a caller that has seen enough).
using ChunkSink = bool (*)(void* context, const std::uint8_t* bytes, std::uint32_t n);

struct EntryDecoded {
    std::uint16_t crc;         // CRC-16 of the decoded bytes
    std::uint32_t decoded;     // bytes decoded
    std::uint32_t after_input; // of them, bytes decoded after the stream's input was spent
    std::uint32_t size_copy;   // the data block's original size: decoded whole when equal
};

// Decodes the entry whose data block (its size copy first) the source is positioned at, on any
// decoder: for the installer's run and command line and for the companion tool. Prepares the
// decoder itself; when its buffers cannot be had it decodes nothing and everything in the
// result is 0. decoded is the data block's original size unless most is less, the sink ended
// the decoding early or the stream ran out: once its input is spent, a sound stream gives at most
// the rest of one block, so a size copy that says more ends there with decoded short of it. The CRC
// covers the same bytes. after_input says how far the decoding went on the stream's last
// bits and the fixed bytes behind it: a sound stream's last block, never more than
// most_after_input.
EntryDecoded decode_entry(Decoder* decoder, ByteSource source, std::uint32_t compressed_size,
                          ChunkSink sink, void* context, std::uint32_t most = 0xFFFFFFFF);

// Whether the entry came out whole: its whole size copy decoded (not cut at a bound, nor where
// its stream ran out) with the header's CRC-16. The header's own size may differ: it only
// bounds the decoding (payload/walk.h).
inline bool entry_decoded_whole(const EntryDecoded& decoded, std::uint16_t header_crc) {
    return decoded.decoded == decoded.size_copy && decoded.crc == header_crc;
}

// What a stream can still give once its input is spent (see extract.cpp): decoding stops there.
constexpr std::uint32_t most_after_input = lh5::max_block_codes * lh5::max_match + lh5::window_size;
