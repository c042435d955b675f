// The one reading of a payload's entries, which the interactive run, the installer's command
// line and the companion tool all make: where the next header lies, which entry is under way,
// and the rules by which the layout is sound.
//
// Data model (PayloadWalk):
//   read, source   how bytes are had: n bytes at a file offset (the stub seeks and reads its
//                  payload file, which is left just after them; the tool reads in place)
//   length         of the installer file; positions are 64-bit, so nothing wraps
//   first_header   where the entries begin: 12 bytes after the marker
//   next_header    where the next header starts; after an entry, the end of its data block
//   data_at        where the current entry's size copy starts: its data block's start (right
//                  after its header) plus its long name's bytes
//   long_name      the current entry's long name, ended (its L bytes; empty when it has none)
//   place          the current entry's place in the tree: PlaceFault::none, or why it has none
//   folders        the folders open (payload/entry_path.h), the current entry placed
//   count          entries walked; the current one is number `count`, from 1
//   header         the current entry's header
//   trailer        the u16 in the file's last two bytes, read at the start
//   fault          why the walk stopped early; none while it goes on and at a sound end
//   slack          bytes the entries may still decode beyond what their headers say (see below)
//
// The rules:
//   - The format's sizes and positions are u32, so no byte of an installer lies past 4 GiB:
//     a longer file is refused before any entry (too_large). Every mode refuses it alike,
//     where a 32-bit position would have wrapped round into bytes already walked.
//   - Each data block is skipped by its compressed size. A sound payload ends in exactly its
//     two count bytes; fewer than a header and those two left is a cut (cut_short), and so is
//     a data block that reaches into the count bytes or, a file's, is too short for its long
//     name and its size copy (block_cut): nothing behind either is trusted.
//   - Each entry is placed in the tree by its depth (payload/entry_path.h). One that has no
//     place is damage, and a folder without one takes its subtree with it; the walk goes on,
//     since the next header's position does not depend on it.
//   - The count is damage only where it says more entries than were walked: those would be
//     missing. (Every cut that leaves a whole layout leaves two bytes of a header, or of a
//     data block, in the count's place, which say something else.)
//   - A header's original size and the data block's size copy may differ: the decoded bytes
//     and the header's CRC-16 decide. But what an entry writes is bounded by its header: the
//     decoding ends at the header's size plus the run's slack, one chunk (8192 bytes) for the
//     whole run, so a lying copy cannot fill a disk past the free-space check, and an entry
//     cut there is damage.
#pragma once

#include <cstdint>

#include "payload/entry_path.h"
#include "payload/extract.h"
#include "payload/format.h"

// Reads n bytes at offset at into out; false when they cannot all be had.
using PayloadRead = bool (*)(void* source, std::uint64_t at, std::uint8_t* out, std::uint32_t n);

enum class WalkFault : std::uint8_t {
    none,
    too_large,  // the file is longer than a u32 position reaches
    cut_short,  // fewer bytes than a header and the count are left after the last entry
    block_cut,  // the current entry's data block runs into the count, or a file's is below
                // its long name and 4 bytes
    unreadable, // a header within the file could not be read
};

// The most a file may hold: its last byte at the highest u32 position.
constexpr std::uint64_t payload_most_bytes = std::uint64_t(1) << 32;
// What all the entries of a run may decode beyond their headers' sizes, together.
constexpr std::uint32_t walk_run_slack = 8192;

struct PayloadWalk {
    PayloadRead read;
    void* source;
    std::uint64_t length;
    std::uint64_t first_header;
    std::uint64_t next_header;
    std::uint64_t data_at;
    std::uint32_t count;
    EntryHeader header;
    std::uint16_t trailer;
    WalkFault fault;
    std::uint32_t slack;
    PlaceFault place;
    char long_name[long_name_most_bytes + 1];
    FolderStack folders;
};

// Starts a walk at the first header; reads the trailer. A file above payload_most_bytes gets
// the fault too_large at once; a length below 0 (it could not be had) counts as 0.
void walk_start(PayloadWalk* walk, PayloadRead read, void* source, std::int64_t length,
                std::uint64_t first_header);

// Keeps the folders' long paths in buffer (long_path_most_bytes), so that walk_long_path can
// give them; without it only their lengths are kept. After walk_start.
void walk_keep_long_paths(PayloadWalk* walk, char* buffer);

// Goes to the next entry: true when its header and long name were read and its data block lies
// whole in the payload; place says whether the entry may be written. The stub's reader leaves
// the file at the size copy. False at the end of the payload, and at a fault; at block_cut the
// entry's header is still there (count counts it).
bool walk_next(PayloadWalk* walk);

// After a walk that went to its end without a fault: whether the count says more entries than
// were walked.
bool walk_count_exceeds(const PayloadWalk* walk);

// The most bytes the current entry may decode (its header's size and the slack left).
std::uint32_t walk_decode_bound(const PayloadWalk* walk);

// Takes what the current entry decoded beyond its header's size out of the slack. (Whether it
// came out whole is entry_decoded_whole's, payload/extract.h.)
void walk_take_slack(PayloadWalk* walk, std::uint32_t decoded);

// The current entry's paths below the destination (payload/entry_path.h), for an entry whose
// place is sound; out must hold dos_path_buffer_bytes or long_path_buffer_bytes.
bool walk_dos_path(const PayloadWalk* walk, char* out, std::uint32_t out_bytes);
bool walk_long_path(const PayloadWalk* walk, char* out, std::uint32_t out_bytes);

// The room the payload's entries take on a file system that gives files whole units of `unit`
// bytes (a cluster, a block): each file's size rounded up to units, each folder one unit (a
// directory's own entries take a cluster). Counted by a walk of its own from the first header,
// which leaves `from` where it is, up to the end or the first fault. An entry with no place is
// counted too, so the figure never falls short of what the run writes; a unit of 0 counts bytes.
std::uint64_t walk_space_needed(const PayloadWalk* from, std::uint32_t unit);

// The stub's reader: source is a pointer to the payload's DosHandle, left just after the bytes.
bool read_payload_handle(void* source, std::uint64_t at, std::uint8_t* out, std::uint32_t n);
