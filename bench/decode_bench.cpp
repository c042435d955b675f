// Decode throughput of the stub's decoder on real -lh5- streams.
//
// Reads the members of level-0 .lzh archives and decodes every -lh5- member through the same
// path as the extraction: the bit input filling from the open file in 16000-byte reads, the
// block decoder's 8192-byte chunks, the CRC-16 of every chunk. Nothing is written anywhere.
// Every member's CRC is checked against the archive's, so a wrong decoder cannot look fast.
//
// Usage: decode_bench [--repeat N] ARCHIVE.lzh...
// Prints one line per archive and a total, in MB/s of output (10^6 bytes per second of CPU
// time).
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include <time.h>

#include "decode/bit_input.h"
#include "decode/block_decoder.h"
#include "decode/decoder_buffers.h"
#include "payload/crc16.h"
#include "payload/extract.h"
#include "payload/little_endian.h"

namespace {

struct Member {
    std::string name;
    std::uint64_t data_offset;
    std::uint32_t compressed_size, original_size;
    std::uint16_t crc;
};

struct Archive {
    std::string path;
    std::vector<Member> members; // -lh5- only
    std::uint64_t original_bytes = 0;
    std::uint64_t compressed_bytes = 0;
    std::uint64_t all_original_bytes = 0; // -lh5- and other members, for the peers' figures
    int other_members = 0;
};

// Level-0 headers: size byte, checksum, method, compressed and original size, time, attribute,
// level, name length and name, CRC-16; the data follows the header.
bool read_archive(const std::string& path, Archive* archive) {
    std::FILE* f = std::fopen(path.c_str(), "rb");
    if (!f) {
        std::fprintf(stderr, "decode_bench: cannot open %s\n", path.c_str());
        return false;
    }
    // The decoder reads through the stub's file layer, where only a path that begins with '/'
    // is a host path (anything else is a DOS path on drive C:).
    char* full = realpath(path.c_str(), nullptr);
    archive->path = full ? full : path;
    std::free(full);
    std::uint64_t at = 0;
    for (;;) {
        unsigned char h[256];
        if (std::fseek(f, long(at), SEEK_SET) != 0 || std::fread(h, 1, 1, f) != 1 || h[0] == 0)
            break;
        std::size_t header_bytes = std::size_t(h[0]) + 2;
        if (std::fread(h + 1, 1, header_bytes - 1, f) != header_bytes - 1 || h[20] != 0) {
            std::fprintf(stderr, "decode_bench: %s: only level-0 headers are read\n", path.c_str());
            std::fclose(f);
            return false;
        }
        Member m;
        m.compressed_size = get_u32(h + 7);
        m.original_size = get_u32(h + 11);
        m.name.assign(reinterpret_cast<char*>(h + 22), h[21]);
        m.crc = std::uint16_t(h[22 + h[21]] | h[23 + h[21]] << 8);
        m.data_offset = at + header_bytes;
        archive->all_original_bytes += m.original_size;
        if (std::memcmp(h + 2, "-lh5-", 5) == 0) {
            archive->members.push_back(m);
            archive->original_bytes += m.original_size;
            archive->compressed_bytes += m.compressed_size;
        } else {
            ++archive->other_members;
        }
        at = m.data_offset + m.compressed_size;
    }
    std::fclose(f);
    return true;
}

// One pass over an archive; false when a member's CRC differs.
bool decode_archive(const Archive& archive) {
    DosHandle file = dos_open_read(archive.path.c_str());
    if (file == dos_no_handle) {
        std::fprintf(stderr, "decode_bench: %s cannot be opened for decoding\n",
                     archive.path.c_str());
        return false;
    }
    bool sound = true;
    for (const Member& m : archive.members) {
        dos_seek(file, std::int64_t(m.data_offset), DosSeek::from_start);
        reset_input(&run_decoder.input, ByteSource{read_file, &file}, m.compressed_size,
                    run_decoder.buffers.input_buffer);
        start_entry_decoding(&run_decoder);
        std::uint16_t crc = 0;
        for (std::uint32_t left = m.original_size; left != 0;) {
            std::uint32_t n = std::min<std::uint32_t>(left, lh5::window_size);
            decode_chunk(&run_decoder, n, run_decoder.buffers.window);
            crc = crc16_fold(run_decoder.buffers.crc_table, run_decoder.buffers.crc_slices, crc,
                             run_decoder.buffers.window, n);
            left -= n;
        }
        if (crc != m.crc) {
            std::fprintf(stderr, "decode_bench: %s: %s: CRC %04X, archive says %04X\n",
                         archive.path.c_str(), m.name.c_str(), crc, m.crc);
            sound = false;
        }
    }
    dos_close(file);
    return sound;
}

// CPU time of the process (user and system), which other work on a busy machine disturbs far
// less than the wall clock; the reads of the file are in it.
double cpu_seconds() {
    timespec t;
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
    return double(t.tv_sec) + double(t.tv_nsec) / 1e9;
}

double seconds_of(const Archive& archive, bool* sound) {
    double start = cpu_seconds();
    *sound = decode_archive(archive) && *sound;
    return cpu_seconds() - start;
}

} // namespace

int main(int argc, char** argv) {
    int repeat = 5;
    std::vector<Archive> archives;
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--repeat") == 0 && i + 1 < argc) {
            repeat = std::max(1, std::atoi(argv[++i]));
            continue;
        }
        Archive a;
        if (!read_archive(argv[i], &a)) return 2;
        archives.push_back(a);
    }
    if (archives.empty()) {
        std::fprintf(stderr, "usage: decode_bench [--repeat N] ARCHIVE.lzh...\n");
        return 2;
    }
    if (!prepare_extraction()) {
        std::fprintf(stderr, "decode_bench: out of memory\n");
        return 2;
    }
    bool sound = true;
    double total_best = 0;
    std::uint64_t total_bytes = 0;
    for (const Archive& a : archives) {
        std::vector<double> times;
        for (int r = 0; r < repeat; ++r) times.push_back(seconds_of(a, &sound));
        std::sort(times.begin(), times.end());
        double best = times.front(), median = times[times.size() / 2];
        std::printf("%-40s %5zu members %10llu -> %11llu bytes  best %7.1f MB/s  median %7.1f "
                    "MB/s  all members %llu bytes%s\n",
                    a.path.c_str(), a.members.size(), (unsigned long long)a.compressed_bytes,
                    (unsigned long long)a.original_bytes, a.original_bytes / best / 1e6,
                    a.original_bytes / median / 1e6, (unsigned long long)a.all_original_bytes,
                    a.other_members ? " (members of other methods skipped)" : "");
        total_best += best;
        total_bytes += a.original_bytes;
    }
    std::printf("total %llu bytes, best %.1f MB/s%s\n", (unsigned long long)total_bytes,
                total_bytes / total_best / 1e6, sound ? "" : "  CRC ERRORS");
    return sound ? 0 : 1;
}
