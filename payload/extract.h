// Writing one payload entry: its data block decoded chunk by chunk, each chunk written and
// folded into the entry's CRC-16, the progress panel kept up to date.
//
// Decoding state, for the entry being decoded (one per call, on the caller's decoder):
//   original size   the u32 at the start of the data block; bounds the decoding
//   remaining       bytes still to decode
//   after input     bytes decoded since the stream's input was spent
//   CRC             the Crc16 accumulator over the decoded bytes
// and for the stub's screen, across entries:
//   progress total  from the caller (the header's original size), passed on to the bar
//   status counter  0..3: chunks written since the entry began or since the status word last
//                   showed "Reading/Writing"; every 4th chunk of an entry shows it
//
// A decoder's buffers (decode/decoder_buffers.h) are allocated by prepare_decoder; the stub's
// one decoder, run_decoder, gets them from the first prepare_extraction and keeps them to the
// end of the process. Decoders share nothing, so the tool decodes entries on several threads at
// once, each with its own.
#pragma once

#include <cstdint>

#include "decode/block_decoder.h"
#include "platform/dos.h"

// The stub's decoder: static storage, buffers from prepare_extraction.
extern Decoder run_decoder;

// Allocates the decoder's buffers and fills its CRC table, once; later calls do nothing. False
// when the buffers cannot be had: nothing can be decoded then.
bool prepare_decoder(Decoder* decoder);
// Gives a prepared decoder's buffers back (the tool's decoders; the stub's lives to the end).
void release_decoder(Decoder* decoder);
// prepare_decoder for run_decoder.
bool prepare_extraction();

struct ExtractResult {
    std::uint16_t crc;     // CRC-16 of the bytes decoded, whether or not they reached the file
    bool write_failed;     // the target could not be created, or a write failed or came up short
    std::uint32_t decoded; // bytes decoded (and written, unless write_failed)
};

// Writes the entry whose data block starts at the payload file's position (just after its
// 39-byte header) to target_path, with run_decoder, created or cut to length 0. compressed_size is
// the header's; progress_total goes to the progress bar. Decoding runs to the data block's size
// copy, but ends at a failed create or write, and where the stream has run out: once its input is
// spent, a sound stream gives at most the rest of one block, so a size copy that says more ends
// there with decoded short of it. The CRC covers what was decoded. Afterwards the file position
// lies somewhere past the block's start: the caller seeks to the next header itself. An entry that
// is write_failed, or whose decoded count is not the header's original size, must count as
// damaged, like a CRC difference.
ExtractResult extract_entry(DosHandle payload, const char* target_path,
                            std::uint32_t compressed_size, std::uint32_t progress_total);

// The status counter (0..3) as the last chunk left it, for tests of the status word's cadence.
std::uint16_t extraction_status_counter();

// Receives each decoded chunk; returning false ends the decoding of this entry there (a write
// that failed, or a caller that has seen enough).
using ChunkSink = bool (*)(void* context, const std::uint8_t* bytes, std::uint32_t n);

struct EntryDecoded {
    std::uint16_t crc;         // CRC-16 of the decoded bytes
    std::uint32_t decoded;     // bytes decoded
    std::uint32_t after_input; // of them, bytes decoded after the stream's input was spent
};

// The same decoding as extract_entry without a target file or the screen, on any prepared
// decoder and from any source positioned at the data block (its size copy first): for the
// stub's command-line run and the companion tool. Prepares the decoder itself; when its buffers
// cannot be had it decodes nothing and everything in the result is 0. decoded is the data block's
// original size unless the sink ended the decoding early or the stream ran out as in extract_entry;
// the CRC covers the same bytes. after_input says how far the decoding went on the stream's last
// bits and the fixed bytes behind it: a sound stream's last block, never more than
// most_after_input.
EntryDecoded decode_entry(Decoder* decoder, ByteSource source, std::uint32_t compressed_size,
                          ChunkSink sink, void* context);

// What a stream can still give once its input is spent (see extract.cpp): decoding stops there.
constexpr std::uint32_t most_after_input = lh5::max_block_codes * lh5::max_match + lh5::window_size;
