// Scratch files for the fuzz targets whose code under test works on paths: one directory per
// process under the temporary directory, emptied for every input.
#pragma once

#include <ftw.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

namespace fuzz_files {

inline int remove_one(const char* path, const struct stat*, int, struct FTW*) {
    std::remove(path);
    // Zero tells nftw to go on, so one entry that cannot be removed does not end the walk.
    return 0;
}

// The process's scratch directory, made empty.
inline const std::string& fresh_dir() {
    // Made on the first call only; mkdtemp fills in the X's in place, so pattern then holds the
    // real name.
    static std::string dir = [] {
        const char* base = getenv("TMPDIR");
        std::string pattern = std::string(base && base[0] ? base : "/tmp") + "/sfx-fuzz-XXXXXX";
        if (!mkdtemp(pattern.data())) std::abort();
        return pattern;
    }();
    // FTW_DEPTH visits a directory after its contents, when it is empty and can be removed;
    // FTW_PHYS keeps the walk from following links out of it. The top directory goes too, hence
    // the mkdir.
    nftw(dir.c_str(), remove_one, 16, FTW_DEPTH | FTW_PHYS);
    mkdir(dir.c_str(), 0700);
    return dir;
}

inline void write(const std::string& path, const std::uint8_t* data, std::size_t size) {
    std::FILE* out = std::fopen(path.c_str(), "wb");
    if (!out) std::abort();
    if (size) std::fwrite(data, 1, size, out);
    std::fclose(out);
}

// A file that cannot be opened reads as an empty string, just like an empty file.
inline std::string read(const std::string& path) {
    std::string bytes;
    if (std::FILE* in = std::fopen(path.c_str(), "rb")) {
        char buffer[65536];
        for (std::size_t n; (n = std::fread(buffer, 1, sizeof buffer, in)) > 0;)
            bytes.append(buffer, n);
        std::fclose(in);
    }
    return bytes;
}

struct Found {
    std::string path;
    bool directory;
};
// nftw passes its callback no context, so tree lends its local vector through this pointer, null
// outside the walk.
inline std::vector<Found>* found_list = nullptr;
inline int note(const char* path, const struct stat*, int type, struct FTW*) {
    found_list->push_back({path, type == FTW_D || type == FTW_DP});
    return 0;
}
// Everything below dir (dir itself not included).
inline std::vector<Found> tree(const std::string& dir) {
    std::vector<Found> found;
    found_list = &found;
    nftw(dir.c_str(), note, 16, FTW_PHYS);
    found_list = nullptr;
    // Without FTW_DEPTH a directory comes before its contents, so dir can only be the first entry.
    if (!found.empty() && found.front().path == dir) found.erase(found.begin());
    return found;
}

// Low bit first, starting from zero: the single byte 0x01 gives 0xC0C1.
inline std::uint16_t bitwise_crc16(const std::string& bytes) {
    std::uint16_t crc = 0;
    for (unsigned char b : bytes) {
        crc ^= b;
        for (int i = 0; i < 8; ++i) crc = (crc & 1) ? (crc >> 1) ^ 0xA001 : crc >> 1;
    }
    return crc;
}

} // namespace fuzz_files
