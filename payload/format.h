// The installer file and how the stub finds its payload in it.
//
// Layout, all numbers little-endian:
//   stub image       the program itself, any size, but the marker below must begin within the
//                    file's first 40000 bytes
//   preamble         12 bytes: 0x01 'V' 'T' 'Q' 0x01 0x00, u32 (not read), u16 (not read, 1)
//   entries          EntryHeader (39 bytes) then its data block, repeated
//   entry count      u16, the last two bytes of the file; shown, never trusted as a bound
//
// An entry header's last 12 bytes (offset 27), all zero in the first installers, which a zero
// field of each keeps meaning what it meant there:
//   27  u16  the Unix permission bits: bit 15 set says the field holds them, bits 0-8 are
//            rwxrwxrwx, bits 9-14 are written 0 and ignored (no set-id or sticky bit ever comes
//            from a payload). 0 means "no mode": the file keeps the mode it was created with.
//   29  u8   flags: bit 0 set, the entry is a folder; bits 1-7 are 0 (a set one is an entry of
//            a later format, which this reader cannot judge: damage)
//   30  u8   depth: how many folders the entry lies below the destination, 0-15
//   31  u8   L, the bytes of the entry's long name (UTF-8, case kept), 0-255; 0: none, the
//            entry's name everywhere is its 8.3 name
//   32  7    0 (a set one: damage, as a set flag)
// (payload/entry_path.h has the tree these make and the rules of both names.)
//
// A data block is compressed-size bytes: the L bytes of the long name, then, for a file, a u32
// copy of the original size, which bounds the decoding, and the -lh5- bit stream. A folder's
// block is its long name alone. The next header is always reached by seeking to the position
// after the header plus the compressed size, never by reading on.
#pragma once

#include <cstdint>

#include "platform/dos.h"

constexpr std::uint32_t payload_search_bytes = 40000;
constexpr int payload_preamble_bytes = 12;
constexpr int payload_marker_bytes = 5;
constexpr int entry_header_bytes = 39;
constexpr int entry_name_bytes = 13;
// The data block starts with a u32 copy of the original size.
constexpr std::uint32_t entry_size_field_bytes = 4;
constexpr std::uint16_t entry_mode_present = 0x8000;
constexpr std::uint16_t entry_mode_permissions = 0777;
constexpr std::uint8_t entry_flag_folder = 0x01;
constexpr int entry_reserved_at = 32;
constexpr int entry_reserved_bytes = 7;

// The 39-byte record in front of every entry, decoded from its little-endian bytes.
struct EntryHeader {
    char name[entry_name_bytes + 1]; // the 13 stored bytes up to their first zero, always ended
    std::uint16_t time;              // DOS packed time, stored first
    std::uint16_t date;              // DOS packed date
    std::uint32_t original_size;
    std::uint32_t compressed_size; // bytes of the data block after the header
    std::uint16_t crc;             // CRC-16/ARC of the decoded bytes
    std::uint16_t mode;            // entry_mode_present | permission bits, or 0 for none
    std::uint8_t flags;            // entry_flag_folder, or 0 for a file
    std::uint8_t depth;            // folders between the destination and the entry
    std::uint8_t long_name_bytes;  // L, at the start of the data block; 0 for none
    std::uint8_t reserved;         // the reserved bytes or'ed together: 0 in a sound header
};

// The data block's bytes behind the long name: the size copy and the stream of a file.
inline std::uint32_t entry_coded_bytes(const EntryHeader& header) {
    return header.compressed_size - header.long_name_bytes;
}

// The stub's copy of the marker, six bytes with the fifth one 0x02, so that the copy in the
// stub's own image never matches; locate_payload sets it to 0x01 just before searching.
extern unsigned char payload_marker[6];

// Decodes a stored header. The name is taken from its 13 bytes only, whether or not a zero
// ends them.
void decode_entry_header(const unsigned char bytes[entry_header_bytes], EntryHeader* out);
// The reverse, for writers of payloads: the reserved bytes (whatever `reserved` says) and the
// bytes after the name's zero are 0.
void encode_entry_header(const EntryHeader& header, unsigned char bytes[entry_header_bytes]);

// The u16 in the last two bytes of the file, or 0 when it cannot be read.
std::uint16_t read_entry_count(const char* program_path);
// The same of an open file, read through its handle; the file position is left anywhere.
std::uint16_t read_entry_count(DosHandle file);

// Offset of the first match of the marker (its five bytes before the zero) lying wholly within
// the first count bytes, or 0 when there is none.
std::uint32_t find_marker(const unsigned char* marker, const unsigned char* buffer,
                          std::uint32_t count);

struct PayloadLocation {
    DosHandle file;       // open for the whole run; dos_no_handle when not found
    std::uint32_t offset; // of the marker; 0 when not found
    bool out_of_memory;   // the search buffer could not be had
};
// Opens the program's own file and finds the marker in its first 40000 bytes. On success the
// file stays open and the caller seeks it to offset + 12, the first entry header; otherwise it
// is closed.
PayloadLocation locate_payload(const char* program_path);
