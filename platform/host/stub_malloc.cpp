// The static stub's allocator, in place of the C library's.
//
// The stub allocates a handful of blocks in its whole life (the decoder's buffers once, a
// directory stream now and then), so a general-purpose allocator is mostly dead weight in a
// binary that must stay small. Every block is its own anonymous mapping: zeroed by the kernel,
// returned whole on free, with its length kept in a header in front of the caller's bytes.
// The mappings are made by the system calls themselves: the library's mmap guards against
// threads racing with fixed mappings, which the stub never makes.
// Only the static build links this file; everything else keeps the system's allocator.
#include <cerrno>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <sys/mman.h>
#include <sys/syscall.h>
#include <unistd.h>

namespace {

constexpr std::size_t header_bytes = 16; // keeps the caller's bytes 16-byte aligned

struct Header {
    std::size_t mapped; // bytes of the mapping, header included
};
static_assert(sizeof(Header) <= header_bytes);

Header* header_of(void* p) {
    return reinterpret_cast<Header*>(static_cast<char*>(p) - header_bytes);
}

} // namespace

extern "C" {

void* malloc(std::size_t size) {
    if (size > SIZE_MAX / 2) {
        errno = ENOMEM;
        return nullptr;
    }
    std::size_t mapped = size + header_bytes;
    void* base = reinterpret_cast<void*>(syscall(SYS_mmap, nullptr, mapped, PROT_READ | PROT_WRITE,
                                                 MAP_PRIVATE | MAP_ANONYMOUS, -1, 0));
    if (base == MAP_FAILED) {
        errno = ENOMEM;
        return nullptr;
    }
    static_cast<Header*>(base)->mapped = mapped;
    return static_cast<char*>(base) + header_bytes;
}

void free(void* p) {
    if (!p) return;
    Header* h = header_of(p);
    syscall(SYS_munmap, h, h->mapped);
}

void* calloc(std::size_t count, std::size_t size) {
    if (size && count > SIZE_MAX / 2 / size) {
        errno = ENOMEM;
        return nullptr;
    }
    return malloc(count * size); // fresh mappings are zero
}

void* realloc(void* p, std::size_t size) {
    if (!p) return malloc(size);
    std::size_t old_size = header_of(p)->mapped - header_bytes;
    if (size <= old_size) return p;
    void* q = malloc(size);
    if (!q) return nullptr;
    std::memcpy(q, p, old_size);
    free(p);
    return q;
}

} // extern "C"
