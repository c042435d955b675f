// Writing one payload entry to its file: decode_entry (payload/extract.h) with a sink that
// writes each chunk, keeps the progress panel up to date and sets its status word.
//
// State, for the stub's screen, across entries:
//   progress total  from the caller (the header's original size), passed on to the bar
//   status counter  0..3: chunks written since the entry began or since the status word last
//                   showed "Reading/Writing"; every 4th chunk of an entry shows it
#pragma once

#include <cstdint>

#include "platform/dos.h"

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
