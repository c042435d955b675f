// Test-side payload writer: installer files assembled byte by byte, so that scenario tests can
// make exactly the payload a case needs (sound, truncated, lying about sizes, hostile names).
#pragma once

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

using Bytes = std::vector<std::uint8_t>;

// A valid -lh5- stream that codes every byte as a literal with an 8-bit code: one block per
// 65536 bytes, single-symbol code-length and offset codes. Small to write, slow to read.
Bytes literal_lh5_stream(const Bytes& data);

struct TestEntry {
    TestEntry(std::string entry_name = "", Bytes entry_data = {}, std::uint16_t entry_time = 0x4BD5,
              std::uint16_t entry_date = 0x52CF)
        : name(std::move(entry_name)), data(std::move(entry_data)), time(entry_time),
          date(entry_date) {}
    std::string name;         // stored in the 13 name bytes (cut, no terminator when 13 long)
    Bytes data;               // the original bytes
    Bytes stream;             // the -lh5- stream; empty: literal_lh5_stream(data)
    std::uint16_t time, date; // 09:30:42 on 2021-06-15 by default
    std::uint16_t mode = 0;   // the header's mode field (reserved bytes 0-1); 0: none
    // The tree's fields: a folder's block is its long name (and, for a hostile one, data as it
    // is); a file's has the long name in front of the size copy.
    std::uint8_t flags = 0, depth = 0;
    std::string long_name;
    int reserved_set = -1; // 0-6: that reserved byte (offset 32 on) set to 1
    // Overrides for lying headers; -1 keeps the true value.
    std::int64_t header_original_size = -1, block_original_size = -1;
    std::int64_t compressed_size = -1, crc = -1;
};

// CRC-16/ARC, bit by bit (an independent reference for the table-driven one).
std::uint16_t reference_crc16(const Bytes& data);

// A folder entry (flags 1) with no data.
TestEntry folder_entry(std::string name, std::uint8_t depth, std::string long_name = "");
// A file entry at a depth, with a long name.
TestEntry tree_file(std::string name, std::uint8_t depth, std::string long_name, Bytes data);

// A tree three deep, for every stub's install: files at every level, an empty folder, long
// mixed-case names (with a space, with letters beyond ASCII), a file without a long name, a
// script that runs its sibling by name; modes and dates of their own, folders' too. files and
// folders give each one's long and DOS path below the destination, in payload order.
struct SampleTreeFile {
    std::string long_path, dos_path;
    Bytes data;
    std::uint16_t mode, time, date;
};
struct SampleTreeFolder {
    std::string long_path, dos_path;
    std::uint16_t mode, time, date; // mode 0: the folder's default
};
std::vector<TestEntry> sample_tree(std::vector<SampleTreeFile>* files,
                                   std::vector<SampleTreeFolder>* folders);

// stub + preamble + entries + u16 count (count < 0: the true number of entries).
Bytes make_installer(const Bytes& stub, const std::vector<TestEntry>& entries, int count = -1);
// A stand-in for the stub image: n bytes that hold no marker, starting with "MZ".
Bytes fake_stub(std::size_t n = 1024);

// One row of the independent archiver's fixtures (MANIFEST.tsv in dir): the entry with its
// original, stream, stamps and CRC, and the sizes the manifest gives for both files.
struct Lh5FixtureRow {
    TestEntry entry;
    std::size_t original_size, stream_size;
};
std::vector<Lh5FixtureRow> read_lh5_fixtures(const std::string& dir);

Bytes read_file_bytes(const std::string& path);
void write_file_bytes(const std::string& path, const Bytes& bytes);

// Writes at path an installer of two entries (A.TXT, then B.TXT) whose second header lies just
// past 4 GiB: the first's compressed size reaches there over a hole, so the file is sparse
// (a few KB on disk). A reader with 32-bit positions wraps round to the file's start after it.
void write_installer_past_4_gib(const std::string& path, const Bytes& stub);
