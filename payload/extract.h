// Writing one payload entry: its data block decoded chunk by chunk, each chunk written and
// folded into the entry's CRC-16, the progress panel kept up to date.
//
// Extraction state, for the entry being written:
//   original size   the u32 at the start of the data block; bounds the decoding
//   remaining       bytes still to decode
//   progress total  from the caller (the header's original size), passed on to the bar
//   status counter  0..3: chunks written since the entry began or since the status word last
//                   showed "Reading/Writing"; every 4th chunk of an entry shows it
//   CRC             the Crc16 accumulator over the decoded bytes
//
// The decoder buffers (decode/decoder_buffers.h) are allocated by the first prepare_extraction
// and kept to the end of the process.
#pragma once

#include <cstdint>

#include "platform/dos.h"

// Allocates the DecoderBuffers and fills the CRC table, once; later calls do nothing. False
// when the buffers cannot be had: nothing can be extracted then.
bool prepare_extraction();

struct ExtractResult {
    std::uint16_t crc;     // CRC-16 of the bytes decoded, whether or not they reached the file
    bool write_failed;     // the target could not be created, or a write failed or came up short
    std::uint32_t decoded; // bytes decoded (and written, unless write_failed)
};

// Writes the entry whose data block starts at the payload file's position (just after its
// 39-byte header) to target_path, created or cut to length 0. compressed_size is the header's;
// progress_total goes to the progress bar. Decoding runs to the data block's size copy, but ends
// at a failed create or write, and where the stream has run out: once its input is spent, a
// sound stream gives at most the rest of one block, so a size copy that says more ends there
// with decoded short of it. The CRC covers what was decoded. Afterwards the file position lies
// somewhere past the block's start: the caller seeks to the next header itself. An entry that
// is write_failed, or whose decoded count is not the header's original size, must count as
// damaged, like a CRC difference.
ExtractResult extract_entry(DosHandle payload, const char* target_path,
                            std::uint32_t compressed_size, std::uint32_t progress_total);

// Writes one chunk to the target and folds it into the entry's CRC, with the status word's
// cadence. True when the write took all n bytes.
bool write_chunk_and_crc(DosHandle target, std::uint32_t n, const std::uint8_t* window);

// The status counter (0..3) as the last chunk left it, for tests of the status word's cadence.
std::uint16_t extraction_status_counter();

// Receives each decoded chunk; returning false ends the decoding of this entry there (a write
// that failed, or a caller that has seen enough).
using ChunkSink = bool (*)(void* context, const std::uint8_t* bytes, std::uint32_t n);

// The same decoding as extract_entry without a target file or the screen: for the companion
// tool's verify and extract. Like the stub's whole decoder it works on the run's single
// instances, so one entry at a time per process, from one thread. Calls prepare_extraction itself;
// when the buffers cannot be had it decodes nothing, *decoded_size is 0 and the result 0.
// *decoded_size (may be null) is the number of bytes decoded: the data block's original size
// unless the sink ended the decoding early or the stream ran out as in extract_entry; the CRC
// covers the same bytes.
std::uint16_t decode_entry(DosHandle payload, std::uint32_t compressed_size, ChunkSink sink,
                           void* context, std::uint32_t* decoded_size);
