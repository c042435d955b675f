// Cuts a linked static stub down to what the loader reads: the file header, the program headers
// and the bytes of the loadable segments. A stripped executable still ends in a section table
// and its names (about half a kilobyte for the stub), which the kernel never looks at.
// Usage: musl_trim FILE (rewritten in place). Anything but a 64-bit little-endian ELF executable
// whose program headers lie inside its segments is left as it is, with a message and status 1.
// So is a stub with thread-local storage: its own start-up (platform/host/stub_start.cpp)
// sets up a thread record without any, so such a stub must not ship.
// It is built with the stub's own toolchain, which has no C++ library to link: C calls only.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <sys/stat.h>

namespace {

// The fields this needs, by offset in the 64-bit ELF file header and program header.
constexpr std::size_t header_bytes = 64;
constexpr std::size_t at_phoff = 32, at_shoff = 40, at_phentsize = 54, at_phnum = 56;
constexpr std::size_t at_shentsize = 58, at_shnum = 60, at_shstrndx = 62;
constexpr std::size_t ph_offset = 8, ph_filesz = 32;
constexpr std::uint64_t pt_tls = 7;

struct File {
    unsigned char* data;
    std::size_t size;
};

std::uint64_t get(const File& f, std::size_t at, int bytes) {
    std::uint64_t v = 0;
    for (int i = bytes - 1; i >= 0; --i) v = v << 8 | f.data[at + std::size_t(i)];
    return v;
}

void put_zero(File* f, std::size_t at, int bytes) {
    std::memset(f->data + at, 0, std::size_t(bytes));
}

bool read_file(const char* path, File* f) {
    std::FILE* in = std::fopen(path, "rb");
    if (!in) return false;
    long size = std::fseek(in, 0, SEEK_END) == 0 ? std::ftell(in) : -1;
    bool ok = size >= 0 && std::fseek(in, 0, SEEK_SET) == 0;
    f->size = ok ? std::size_t(size) : 0;
    f->data = ok ? static_cast<unsigned char*>(std::malloc(f->size + 1)) : nullptr;
    ok = f->data && std::fread(f->data, 1, f->size, in) == f->size;
    std::fclose(in);
    return ok;
}

// The length the file keeps, or 0 when it is not a file this can trim.
std::size_t loaded_length(const File& f) {
    if (f.size < header_bytes || std::memcmp(f.data, "\177ELF\2\1", 6) != 0) return 0;
    std::uint64_t phoff = get(f, at_phoff, 8), phentsize = get(f, at_phentsize, 2);
    std::uint64_t phnum = get(f, at_phnum, 2);
    if (phentsize < 56 || phnum == 0 || phoff > f.size || phnum * phentsize > f.size - phoff)
        return 0;
    std::uint64_t end = phoff + phnum * phentsize;
    for (std::uint64_t i = 0; i < phnum; ++i) {
        std::size_t ph = std::size_t(phoff + i * phentsize);
        if (get(f, ph, 4) == pt_tls) {
            std::fprintf(stderr, "musl_trim: the stub has thread-local storage, which its own "
                                 "start-up does not set up\n");
            return 0;
        }
        std::uint64_t offset = get(f, ph + ph_offset, 8), filesz = get(f, ph + ph_filesz, 8);
        if (offset > f.size || filesz > f.size - offset) return 0;
        if (offset + filesz > end) end = offset + filesz;
    }
    return std::size_t(end);
}

} // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: musl_trim FILE\n");
        return 2;
    }
    File f{};
    if (!read_file(argv[1], &f)) {
        std::fprintf(stderr, "musl_trim: cannot read %s\n", argv[1]);
        return 1;
    }
    std::size_t keep = loaded_length(f);
    if (keep == 0) {
        std::fprintf(stderr,
                     "musl_trim: %s is no 64-bit little-endian ELF stub without thread-local "
                     "storage; left as it is\n",
                     argv[1]);
        return 1;
    }
    // No section table any more: its offset, count and name index say so.
    put_zero(&f, at_shoff, 8);
    put_zero(&f, at_shentsize, 2);
    put_zero(&f, at_shnum, 2);
    put_zero(&f, at_shstrndx, 2);
    // Written beside and renamed, so that a failed write leaves the linked file whole.
    char temporary[4096];
    if (std::snprintf(temporary, sizeof temporary, "%s.trim", argv[1]) >= int(sizeof temporary))
        return 1;
    std::FILE* out = std::fopen(temporary, "wb");
    bool written = out && std::fwrite(f.data, 1, keep, out) == keep;
    if (out && std::fclose(out) != 0) written = false;
    struct stat mode;
    written = written && stat(argv[1], &mode) == 0 && chmod(temporary, mode.st_mode & 07777) == 0;
    if (!written || std::rename(temporary, argv[1]) != 0) {
        std::remove(temporary);
        std::fprintf(stderr, "musl_trim: cannot write %s\n", argv[1]);
        return 1;
    }
    return 0;
}
