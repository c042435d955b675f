// Writing one payload entry to its file: decode_entry (payload/extract.h) with a sink that
// writes each chunk, keeps the progress panel up to date and sets its status word.
//
// State, for the stub's screen, across entries:
//   progress total  from the caller (the header's original size), passed on to the bar
//   status counter  0..3: chunks written since the entry began or since the status word last
//                   showed "Reading/Writing"; every 4th chunk of an entry shows it
#pragma once

#include <cstdint>

#include "payload/format.h"
#include "platform/dos.h"

struct ExtractResult {
    std::uint16_t crc;       // CRC-16 of the bytes decoded, whether or not they reached the file
    bool write_failed;       // the target could not be created, or a write failed or came up short
    std::uint32_t decoded;   // bytes decoded (and written, unless write_failed)
    std::uint32_t size_copy; // the data block's original size
    bool sound;              // written whole: the whole size copy, with the header's CRC-16
};

// Writes the entry whose data block starts at the payload file's position (just after its
// 39-byte header) to target_path, with run_decoder, created or cut to length 0. The header's
// compressed size bounds the block, its original size goes to the progress bar. Decoding runs to
// the data block's size copy, but ends at most bytes (the walk's bound), at a failed create or
// write, and where the stream has run
// out: once its input is spent, a sound stream gives at most the rest of one block, so a size
// copy that says more ends there with decoded short of it. The CRC covers what was decoded.
// Afterwards the file position lies somewhere past the block's start: the caller seeks to the
// next header itself. An entry that is not sound must count as damaged.
//
// The file created gets the header's date, time and mode through the handle that wrote it, when
// it is sound or stamp_damaged says so, and no write to it failed (a cut file must not look
// installed); a create that failed stamps nothing, so a file that stood at the target and was
// never replaced keeps its own date. A sound file is then whole to the platform
// (dos_file_complete): a run broken off from here on keeps it.
//
// The file stays open in in_flight, with its writes possibly still under way on the host
// (platform/host/file_writer.h), so the result says only what is known: its decoding came out
// right and no write has failed yet. The next call closes it right after its own create, or
// finish_in_flight does; a file that turns out not written whole then sets in_flight's failed.
// Where damage stops the loop (no stamp_damaged), the next call then makes nothing: the file it
// had just created goes again, and it returns not written. So the system writes the last bytes
// of one file while the next one is created. A caller that needs each file's whole result
// finishes it right after the call.
struct FileInFlight {
    DosHandle file; // dos_no_handle when none
    bool failed;    // a file closed from here was not written whole
};

ExtractResult extract_entry(DosHandle payload, const char* target_path, const EntryHeader& header,
                            bool stamp_damaged, FileInFlight* in_flight,
                            std::uint32_t most = 0xFFFFFFFF);

// Closes the file in flight, if any.
void finish_in_flight(FileInFlight* in_flight);

// The status counter (0..3) as the last chunk left it, for tests of the status word's cadence.
std::uint16_t extraction_status_counter();
