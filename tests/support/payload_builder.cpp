/*
 * Builds installer images in memory from a list of entries, and reads or writes the files that
 * tests need beside them. make_installer is the centre: it takes entries from the tree helpers,
 * the fixture reader or a test's own list, derives what an entry leaves unset (stream, sizes, CRC)
 * and appends header and block after the stub. An override changes only the number written, not
 * the bytes that follow. write_installer_past_4_gib patches make_installer's result by offset, so
 * a change to the header layout has to be made in both.
 */
#include "tests/support/payload_builder.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <sstream>
#include <stdexcept>

#include "payload/little_endian.h"
#include "tests/support/bit_writer.h"

// Empty data makes no block and so an empty stream; 65537 bytes make two blocks, of 65536 and of
// 1. With 256 codes of equal length the canonical code of a byte is the byte itself, so the data
// goes out unchanged. The 43 header bits leave it off byte boundaries: two bytes of data take 43 +
// 16 = 59 bits, which finish() pads to 8 bytes.
Bytes literal_lh5_stream(const Bytes& data) {
    TestBitWriter w;
    std::size_t at = 0;
    while (at < data.size()) {
        std::size_t n = std::min<std::size_t>(65536, data.size() - at);
        w.put(std::uint32_t(n & 0xFFFF), 16); // 65536 is stored as 0
        w.put(0, 5);                          // code-length code: single symbol...
        w.put(10, 5);                         // ...10, a length of 8
        // A code with a single symbol takes no bits to use, so the 256 lengths announced here add
        // nothing further to the stream.
        w.put(256, 9);                        // 256 literal lengths, all 8; the rest 0
        w.put(0, 4);                          // offset code: single symbol...
        w.put(0, 4);                          // ...0 (never used)
        for (std::size_t i = 0; i < n; ++i) w.put(data[at + i], 8);
        at += n;
    }
    return w.finish();
}

// Works from the low bit up: each step shifts right and folds in 0xA001 if a one fell out. It
// starts at 0 and has no final inversion, so empty data gives 0.
std::uint16_t reference_crc16(const Bytes& data) {
    std::uint16_t crc = 0;
    for (std::uint8_t b : data) {
        crc ^= b;
        for (int i = 0; i < 8; ++i) crc = (crc & 1) ? (crc >> 1) ^ 0xA001 : crc >> 1;
    }
    return crc;
}

// Holding only 'M' and one 'Z', the stub can't contain make_installer's preamble, which starts
// with 0x01. n = 0 gives an empty stub, n = 1 a lone 'M'.
Bytes fake_stub(std::size_t n) {
    Bytes stub(n, 'M');
    if (n >= 2) stub[1] = 'Z';
    return stub;
}

// crc is set to 0 instead of staying at -1, so make_installer writes 0 even when a test gives the
// folder data.
TestEntry folder_entry(std::string name, std::uint8_t depth, std::string long_name) {
    TestEntry e(std::move(name));
    e.flags = 1;
    e.depth = depth;
    e.long_name = std::move(long_name);
    e.crc = 0;
    return e;
}

// stream and crc stay unset, so make_installer derives both from data.
TestEntry tree_file(std::string name, std::uint8_t depth, std::string long_name, Bytes data) {
    TestEntry e(std::move(name), std::move(data));
    e.depth = depth;
    e.long_name = std::move(long_name);
    return e;
}

// Either list may be null; a given one is appended to, not cleared first.
std::vector<TestEntry> sample_tree(std::vector<SampleTreeFile>* files,
                                   std::vector<SampleTreeFolder>* folders) {
    struct Row {
        bool folder;
        int depth;
        const char *name, *long_name, *text;
        std::uint16_t mode;
    };
    // The script finds its sibling by the name it has on Linux: "./hello", not HELLO.
    const Row rows[] = {
        {false, 0, "READ_ME.TXT", "Read Me.txt", "at the top\n", 0x8000 | 0644},
        {true, 0, "DATA", "Data", "", 0x8000 | 0750},
        {false, 1, "LEVEL1.BIN", "Level1.bin", nullptr, 0x8000 | 0600},
        {true, 1, "SOUNDFX", "Sound FX", "", 0},
        {false, 2, "BOOM.WAV", "boom.wav", nullptr, 0},
        {true, 2, "DEEP", "deep", "", 0x8000 | 0700},
        {false, 3, "BOTTOM.TXT", "Bottom.TXT", "three folders deep\n", 0x8000 | 0640},
        {true, 2, "EMPTY", "Empty", "", 0x8000 | 0711},
        {false, 1, "PLAIN.TXT", "", "no long name\n", 0x8000 | 0644},
        {true, 0, "BIN", "bin", "", 0x8000 | 0755},
        {false, 1, "RUN.SH", "run.sh", "#!/bin/sh\ncd \"$(dirname \"$0\")\" && exec ./hello\n",
         0x8000 | 0755},
        {false, 1, "HELLO", "hello", "#!/bin/sh\necho hello from the sibling\n", 0x8000 | 0755},
        {false, 0, "CAFE.TXT", "Caf\xC3\xA9 \xC3\xBC.txt", "utf-8\n", 0x8000 | 0644},
    };
    std::vector<TestEntry> entries;
    // The path of the latest folder at each depth. A row at depth d hangs below slot d - 1, so a
    // folder's row must come before its contents: BOTTOM.TXT at depth 3 takes slot 2 and becomes
    // "Data/Sound FX/deep/Bottom.TXT", before EMPTY overwrites that slot.
    std::string long_at[4], dos_at[4];
    // Counts files and folders alike, so no two entries share a stamp. The 13th row, a file, is
    // dated 28 June; a file in a 16th row would get 31 June, which is no date.
    std::uint16_t day = 0;
    for (const Row& r : rows) {
        // Without a long name the recorded path uses the DOS name, while the entry itself keeps
        // its long name empty.
        std::string long_name = *r.long_name ? r.long_name : r.name;
        std::string long_path = (r.depth ? long_at[r.depth - 1] + "/" : "") + long_name;
        std::string dos_path = (r.depth ? dos_at[r.depth - 1] + "\\" : "") + r.name;
        if (r.folder) {
            // Folders have modes and dates of their own too, older than their files'.
            entries.push_back(folder_entry(r.name, std::uint8_t(r.depth), r.long_name));
            entries.back().mode = r.mode;
            // DATA is the second row: 0x52CF - 40 + 2 = 0x52A9, 9 May 2021, and two minutes off
            // the time give 09:28:42.
            entries.back().date = std::uint16_t(0x52CF - 40 + ++day);
            entries.back().time = std::uint16_t(0x4BD5 - day * 0x20);
            long_at[r.depth] = long_path;
            dos_at[r.depth] = dos_path;
            if (folders)
                folders->push_back(
                    {long_path, dos_path, r.mode, entries.back().time, entries.back().date});
            continue;
        }
        Bytes data;
        if (r.text) {
            data.assign(r.text, r.text + std::strlen(r.text));
        } else {
            // 70000 bytes are more than one 65536-byte block holds, so that file's literal stream
            // has two.
            data.resize(r.depth == 1 ? 5000 : 70000);
            for (std::size_t i = 0; i < data.size(); ++i)
                data[i] = std::uint8_t((i * 13 + r.depth) ^ (i >> 7));
        }
        entries.push_back(tree_file(r.name, std::uint8_t(r.depth), r.long_name, data));
        entries.back().mode = r.mode;
        entries.back().date = std::uint16_t(0x52CF + ++day);
        entries.back().time = std::uint16_t(0x4BD5 + day * 0x20);
        if (files)
            files->push_back(
                {long_path, dos_path, data, r.mode, entries.back().time, entries.back().date});
    }
    return entries;
}

// After the 12-byte preamble each entry has a 39-byte header: name at 0, time 13, date 15,
// original size 17, compressed size 21, CRC 25, mode 27, flags 29, depth 30, long name length 31,
// reserved bytes from 32. Its block follows at once.
Bytes make_installer(const Bytes& stub, const std::vector<TestEntry>& entries, int count) {
    Bytes out = stub;
    const std::uint8_t preamble[12] = {0x01, 'V', 'T', 'Q', 0x01, 0x00, 0, 0, 0, 0, 1, 0};
    out.insert(out.end(), preamble, preamble + 12);
    for (const TestEntry& e : entries) {
        Bytes stream = e.stream.empty() && !e.data.empty() ? literal_lh5_stream(e.data) : e.stream;
        std::uint32_t original = std::uint32_t(e.data.size());
        std::uint32_t block_size = e.block_original_size >= 0 ? e.block_original_size : original;
        bool folder = e.flags & 1;
        // The compressed size covers the whole block, not just the stream: a two-byte file without
        // a long name has 4 bytes of size copy and 8 of stream, so 12.
        std::uint32_t block_bytes =
            std::uint32_t(e.long_name.size() + (folder ? e.data.size() : 4 + stream.size()));
        std::uint32_t csize =
            e.compressed_size >= 0 ? std::uint32_t(e.compressed_size) : block_bytes;
        std::uint8_t name[13] = {};
        for (std::size_t i = 0; i < e.name.size() && i < 13; ++i) name[i] = e.name[i];
        out.insert(out.end(), name, name + 13);
        append_u16(out, e.time);
        append_u16(out, e.date);
        append_u32(out,
                   e.header_original_size >= 0 ? std::uint32_t(e.header_original_size) : original);
        append_u32(out, csize);
        append_u16(out, e.crc >= 0 ? std::uint32_t(e.crc) : reference_crc16(e.data));
        append_u16(out, e.mode);
        out.push_back(e.flags);
        out.push_back(e.depth);
        out.push_back(std::uint8_t(e.long_name.size()));
        for (int i = 0; i < 7; ++i) out.push_back(i == e.reserved_set ? 1 : 0);
        Bytes block(e.long_name.begin(), e.long_name.end());
        if (folder) { // a sound folder has no data: a test's data stands raw behind its name
            block.insert(block.end(), e.data.begin(), e.data.end());
        } else {
            append_u32(block, block_size);
            block.insert(block.end(), stream.begin(), stream.end());
        }
        out.insert(out.end(), block.begin(), block.end());
    }
    append_u16(out, count >= 0 ? std::uint32_t(count) : std::uint32_t(entries.size()));
    return out;
}

// A file that can't be opened gives the same empty result as an empty file.
Bytes read_file_bytes(const std::string& path) {
    Bytes b;
    if (FILE* f = std::fopen(path.c_str(), "rb")) {
        std::uint8_t buf[65536];
        std::size_t n;
        while ((n = std::fread(buf, 1, sizeof buf, f)) > 0) b.insert(b.end(), buf, buf + n);
        std::fclose(f);
    }
    return b;
}

void write_file_bytes(const std::string& path, const Bytes& bytes) {
    FILE* f = std::fopen(path.c_str(), "wb");
    if (!f) throw std::runtime_error("cannot write " + path);
    // An empty vector's data() may be null, which fwrite must not be given.
    if (!bytes.empty()) std::fwrite(bytes.data(), 1, bytes.size(), f);
    std::fclose(f);
}

// Columns are split at white space, so file names can't contain any. Sizes are decimal; CRC, time
// and date are hexadecimal, and std::stoul or std::stol throws on a field that is missing or no
// number. Without a manifest the result is empty.
std::vector<Lh5FixtureRow> read_lh5_fixtures(const std::string& dir) {
    std::ifstream manifest(dir + "/MANIFEST.tsv");
    std::vector<Lh5FixtureRow> rows;
    for (std::string line; std::getline(manifest, line);) {
        // The column title line is known by its first word, so a fixture whose stream name begins
        // with "stream" would be skipped too.
        if (line.empty() || line[0] == '#' || line.rfind("stream", 0) == 0) continue;
        std::istringstream row(line);
        std::string stream, original, osize, ssize, crc, time, date;
        row >> stream >> original >> osize >> ssize >> crc >> time >> date;
        TestEntry e;
        e.name = original;
        e.data = read_file_bytes(dir + "/" + original);
        e.stream = read_file_bytes(dir + "/" + stream);
        e.time = std::uint16_t(std::stoul(time, nullptr, 16));
        e.date = std::uint16_t(std::stoul(date, nullptr, 16));
        e.crc = std::stol(crc, nullptr, 16);
        rows.push_back({e, std::stoul(osize), std::stoul(ssize)});
    }
    return rows;
}

void write_installer_past_4_gib(const std::string& path, const Bytes& stub) {
    Bytes head = make_installer(stub, {{"A.TXT", {'a', '\n'}}});
    head.pop_back(); // the count goes at the very end
    head.pop_back();
    // 12 bytes of preamble and 39 of header stand between the stub and the first block.
    const std::uint64_t first_data = stub.size() + 12 + 39;
    const std::uint64_t second_header = (std::uint64_t(1) << 32) + 16;
    // Comes to 2^32 - 35 - stub.size(), which still fits the header's 32-bit field although the
    // position it leads to doesn't.
    const std::uint64_t compressed = second_header - first_data;
    // Overwrites the compressed size in place, at offset 21 of the first header, low byte first.
    for (int i = 0; i < 4; ++i) head[stub.size() + 12 + 21 + i] = std::uint8_t(compressed >> 8 * i);
    Bytes tail = make_installer({}, {{"B.TXT", {'b', '\n'}}});
    tail.erase(tail.begin(), tail.begin() + 12); // its preamble
    // Low byte of the closing little-endian count; make_installer wrote 1 for the tail alone.
    tail[tail.size() - 2] = 2;                   // the count of both
    std::FILE* f = std::fopen(path.c_str(), "wb");
    if (f == nullptr) return;
    std::fwrite(head.data(), 1, head.size(), f);
    // Seeking beyond the end before writing leaves the hole that stands in for the first entry's
    // data.
    if (fseeko(f, off_t(second_header), SEEK_SET) == 0) std::fwrite(tail.data(), 1, tail.size(), f);
    std::fclose(f);
}
