// LZH archives (.lzh, .lha): reading members of header levels 0, 1 and 2, and writing archives
// of -lh5- members with their compressed streams taken over unchanged.
//
// Data model:
//   LzhMember      one member of an archive:
//     name           the stored path; directory parts are joined with '/' whatever the archive
//                    used ('\\', '/', 0xFF, or a directory extended header), a directory
//                    member's ended by '/' when read (written with or without it). Bytes are
//                    kept as stored: UTF-8 from archivers on Unix, code page 437 or plain ASCII
//                    from DOS ones. This writer's callers give UTF-8, which is what the
//                    archivers on Unix read names as, whatever the OS id says.
//     method         the five method bytes, "-lh5-", "-lh0-" (stored), "-lhd-" (directory), ...
//     dos_time/date  the member's time stamp as DOS packed words in local time; level 2 stores
//                    Unix time, which is turned into local time when read and back when written
//     original_size  size of the member once decoded
//     crc16          CRC-16/ARC of the decoded bytes, the same checksum the payload uses
//     data           the raw compressed bytes that follow the header (for -lh0- the file itself)
//     is_directory   a "-lhd-" member, a name ending in '/', or the directory attribute
//     permissions    the Unix permission bits (0777 part) of a Unix permission extended header
//                    (levels 1 and 2), or none; written back the same way at levels 1 and 2
//     header_level   0, 1 or 2 as read; the level to write is chosen by the writer's caller
//   LzhArchive     the members in archive order, or an error message for the whole archive.
//
// Archive layout, as the LZH format is publicly described (all numbers little-endian):
//   members        header, then compressed data, repeated
//   end            a single 0 byte where the next header would begin (or simply the file end)
//
//   level 0        u8 header size (bytes after the first two), u8 checksum (sum of those bytes),
//                  method[5], u32 compressed size, u32 original size, u16 time, u16 date,
//                  u8 attribute, u8 level 0, u8 name length, name, u16 crc, [extension]
//   level 1        as level 0 up to the crc (attribute byte 0x20, level 1), then u8 OS id,
//                  u16 size of the first extended header; the compressed size counts the
//                  extended headers, which lie between the header and the data
//   level 2        u16 total header size, method[5], u32 compressed size, u32 original size,
//                  u32 Unix time, u8 reserved, u8 level 2, u16 crc, u8 OS id, u16 size of the
//                  first extended header; the extended headers are part of the header
//   extended       u8 type, data, u16 size of the next one (0 ends the list); the size counts
//                  all three parts. 0x00 header CRC (CRC-16 of the whole header with this field
//                  zero), 0x01 file name, 0x02 directory name (0xFF between parts),
//                  0x40 MS-DOS attribute, 0x50 Unix permission (u16, the st_mode of the
//                  file: type bits and permission bits).
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

struct LzhMember {
    std::string name;
    std::string method;
    std::uint16_t dos_time = 0;
    std::uint16_t dos_date = 0;
    std::uint32_t original_size = 0;
    std::uint16_t crc16 = 0;
    std::vector<std::uint8_t> data;
    // With an LzhDataReader: the size of the data it gives for this member (data stays empty).
    std::uint32_t read_size = 0;
    bool is_directory = false;
    std::optional<std::uint16_t> permissions;
    int header_level = 0;
};

struct LzhArchive {
    std::vector<LzhMember> members;
    std::string error; // empty when the whole archive was read
};

inline constexpr const char* lzh_method_lh5 = "-lh5-";
inline constexpr const char* lzh_method_stored = "-lh0-";
inline constexpr const char* lzh_method_directory = "-lhd-";

// Reads every member of the archive at path. On any fault (unreadable file, a header that runs
// past the end, a bad checksum or header CRC, an unknown header level, data cut short) the
// error names the member and the fault, and members holds those read before it.
LzhArchive read_lzh_archive(const std::string& path);
// The same over bytes already in memory; source names the bytes in messages.
LzhArchive parse_lzh_archive(const std::vector<std::uint8_t>& bytes, const std::string& source);

// Writes the members as an archive of the given header level (0, 1 or 2) ending with the 0
// byte: level 0 with the whole path in the name field ('\\' between folders, a directory
// member's ended by one), levels 1 and 2 with the file's name and the directory extended header
// (0xFF after each folder), a directory member's name empty. Every member needs a five-byte
// method and a name: at level 0 a path of at most 233 bytes, else names of at most 255 bytes
// in folders of at most 4096. Returns an
// empty string, or the reason nothing was written; a file already at path is replaced only by
// a whole archive.
std::string write_lzh_archive(const std::string& path, const std::vector<LzhMember>& members,
                              int level);
// Gives n bytes from offset at of member index's data, for an archive too large to hold: true
// when they could all be read.
using LzhDataReader =
    std::function<bool(std::size_t index, std::uint64_t at, std::uint32_t n, std::uint8_t* out)>;
// The same, the members' data (read_size bytes each) read through reader while it is written,
// a megabyte at a time; a failed read is an error and leaves nothing written.
std::string write_lzh_archive(const std::string& path, const std::vector<LzhMember>& members,
                              int level, const LzhDataReader& reader);
// The archive's bytes, for writers that put them elsewhere; error as above.
std::vector<std::uint8_t> format_lzh_archive(const std::vector<LzhMember>& members, int level,
                                             std::string* error);
