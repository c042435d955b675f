// A built installer as the companion tool sees it: where its payload starts, every entry found
// by walking the headers, and what is wrong with the layout.
//
// Data model:
//   InstallerEntry   one entry: its decoded EntryHeader, the file offsets of the header and of
//                    its size copy (behind the long name in its data block), the data block's
//                    own copy of the original size (which is what bounds the decoding), the
//                    bound the header sets on top of it (its size and the slack the entries
//                    before left, as in the installer: payload/walk.h), whether the whole data
//                    block lies inside the file (complete; an incomplete entry is the last one
//                    found), and its place in the tree:
//                      place       the walk's judgement (payload/entry_path.h)
//                      long_name   its L bytes as they are; empty when none
//                      dos_path, long_path
//                                  below the destination, as the stubs build them (the DOS
//                                  one of code page 437 bytes, the long one of long names or
//                                  8.3 names where there are none); empty without a place
//                      host_path   the long path as UTF-8, each 8.3 name of it turned from
//                                  code page 437: where this tool puts the entry, and what
//                                  it shows
//                    and what the tool finds by comparing whole paths with the entries before
//                    (numbers from 1, 0: none):
//                      same_file_as  an earlier file whose DOS path this file's is, as DOS
//                                    compares them: the same file to DOS
//                      same_host_as  an earlier file of the same host path, exactly: the same
//                                    file on Linux
//                      clash_with    an earlier entry of the other kind (a file where this
//                                    folder goes, or a folder where this file goes) at the
//                                    same path, on either side: this one cannot be written
//                      in_clashed_folder  it lies in a folder that could not be made so
//   InstallerFile    the file's path and size, the marker offset, the preamble's two values,
//                    the entries in payload order, the u16 entry count of the trailer, where
//                    its bytes are (bytes: the file kept open, read in place with pread and
//                    never held whole, or bytes in memory), and:
//                      error   a reason the file is no installer at all (unreadable, no marker
//                              in the first 40000 bytes, shorter than its trailer); nothing
//                              else is meaningful then
//                      faults  sentences about a malformed payload (cut short, a size that
//                              cannot be, a compressed size below 4, bytes left over); the
//                              entries before the fault are still listed
//                    A trailer count above the entries found (some would be missing) is told
//                    apart by count_exceeds(); one below them misses nothing.
//
// The walk is the installer's own (payload/walk.h): the marker is searched in the first 40000
// bytes like the stub does, the first header lies 12 bytes after it, the next header at the end
// of each data block; a data block that reaches into the trailer, or a compressed size below 4
// (no room for the size copy), is a fault; a file above 4 GiB is no installer.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "decode/block_decoder.h"
#include "payload/entry_path.h"
#include "payload/extract.h"
#include "payload/format.h"

// The marker as it stands in front of a payload. The stub's own copy (payload_marker) has its
// fifth byte changed, so that the stub's image never holds this; the tools search for this.
inline constexpr unsigned char payload_marker_found[payload_marker_bytes] = {0x01, 'V', 'T', 'Q',
                                                                             0x01};

struct InstallerBytes;

struct InstallerEntry {
    EntryHeader header{};
    std::uint64_t header_at = 0;
    std::uint64_t data_at = 0;
    std::uint32_t block_original_size = 0;
    std::uint32_t decode_bound = 0;
    bool complete = true;
    std::uint32_t same_file_as = 0;
    PlaceFault place = PlaceFault::none; // the entry's place in the tree (payload/entry_path.h)
    std::string long_name;               // its L bytes, as they are; empty when none
    std::string dos_path, long_path;     // below the destination; empty without a place
    std::string host_path;
    std::uint32_t same_host_as = 0;
    std::uint32_t clash_with = 0;
    bool in_clashed_folder = false;

    bool folder() const { return (header.flags & entry_flag_folder) != 0; }
};

struct InstallerFile {
    std::string path;
    std::uint64_t size = 0;
    std::uint32_t marker_at = 0;
    std::uint32_t preamble_value = 0;
    std::uint16_t preamble_count = 0;
    std::vector<InstallerEntry> entries;
    std::uint16_t trailer_count = 0;
    std::string error;
    std::vector<std::string> faults;
    std::shared_ptr<const InstallerBytes> bytes;

    bool count_exceeds() const { return error.empty() && trailer_count > entries.size(); }
};

// Opens the file and walks its headers; only the headers and the first 40000 bytes are read,
// whatever the file's size. The file stays open for decoding while any copy of the result lives.
InstallerFile open_installer(const std::string& path);
// The same over bytes in memory (path only names them in messages).
InstallerFile parse_installer(const std::vector<std::uint8_t>& bytes, const std::string& path);

// Reads n bytes of the installer from offset at; false when they cannot all be had.
bool read_installer_bytes(const InstallerFile& file, std::uint64_t at, std::uint32_t n,
                          std::uint8_t* out);

// "entry 3 (README.TXT)", "entry 7 (share/Read me.txt; DOS: SHARE\\README.TXT)": how messages
// name an entry, by its host path and, where that is not the DOS path with '/' for '\\', the
// DOS path too; an entry without a place by its 8.3 name. Names go through code page 437.
std::string entry_label(std::size_t index, const InstallerEntry& entry);
// The entry's 8.3 name as UTF-8 (names are code page 437 bytes).
std::string entry_name_utf8(const InstallerEntry& entry);
// Its DOS path as UTF-8, or its 8.3 name when it has no place.
std::string entry_dos_path_utf8(const InstallerEntry& entry);
// Whether its host path is more than its DOS path with '/' for '\\' (a long name on the way).
bool entry_paths_differ(const InstallerEntry& entry);

// Why the installer would not write a file of this name (payload/entry_name.h), or nullptr
// when it would.
const char* entry_name_problem(const char* name);
// Why the installer would not write the file of entry index (its name); empty when it would.
std::string entry_refusal(const InstallerFile& file, std::size_t index);
// When an earlier file had entry index's path, the same file to DOS or on Linux, the words for
// it (the installer writes the later over the earlier, or asks); empty otherwise.
std::string entry_same_file(const InstallerFile& file, std::size_t index);

// The outcome of decoding one entry with the stub's decoder.
struct EntryDecode {
    std::string error;         // the payload could not be read at all (the entry is unchecked),
                               // or the size copy says far more than the stream holds (decoding
                               // stopped where no sound stream could still be giving bytes)
    std::uint16_t crc = 0;     // CRC-16 of the decoded bytes
    std::uint32_t decoded = 0; // bytes the decoder produced
    bool sink_stopped = false; // the sink refused a chunk, decoding stopped early
    bool sound = false;        // complete, CRC and size as the header says
};

// Decodes the entry with the stub's decoder from the bytes the file already holds and hands
// every chunk to sink (payload/extract.h; nullptr: only check). decoder is the caller's, one per
// thread (prepared here when it is not yet); entries of one file can be decoded on several threads
// at once. The work is bounded by the stream, not by the size copy it states.
EntryDecode decode_installer_entry(const InstallerFile& file, const InstallerEntry& entry,
                                   Decoder* decoder, ChunkSink sink, void* context);
