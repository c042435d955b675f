// What GCC and the core expect of a C runtime, for a freestanding 16-bit program: the memory
// and string functions GCC calls on its own and the core calls by name, 64-bit division
// (libgcc's is 32-bit code and cannot run here), and malloc over the data segment's heap.
//
// The heap (platform/dos/dos_heap.h) serves a handful of blocks in the program's life: the
// 40000-byte search buffer of the payload locator, freed again, then the decoder's buffers,
// kept to the end, in the search buffer's place.
#include <cstddef>
#include <cstdint>

#include "platform/dos/dos_heap.h"

extern "C" {

// The heap: from the end of the program's data to the bottom of the stack (platform/dos/dos.ld).
extern std::uint8_t dos_heap_start[];
extern std::uint8_t dos_heap_end[];

std::size_t strnlen(const char* s, std::size_t limit) {
    std::size_t n = 0;
    while (n < limit && s[n]) ++n;
    return n;
}

std::uint64_t __udivdi3(std::uint64_t n, std::uint64_t d) {
    return dos_divide_64(n, d, nullptr);
}

std::uint64_t __umoddi3(std::uint64_t n, std::uint64_t d) {
    std::uint64_t r;
    dos_divide_64(n, d, &r);
    return r;
}

// GCC calls these where one place wants both quotient and remainder.
std::uint64_t __udivmoddi4(std::uint64_t n, std::uint64_t d, std::uint64_t* r) {
    return dos_divide_64(n, d, r);
}

std::int64_t __divmoddi4(std::int64_t n, std::int64_t d, std::int64_t* r) {
    return dos_divide_signed_64(n, d, r);
}

std::int64_t __divdi3(std::int64_t n, std::int64_t d) {
    return dos_divide_signed_64(n, d, nullptr);
}

std::int64_t __moddi3(std::int64_t n, std::int64_t d) {
    std::int64_t r;
    dos_divide_signed_64(n, d, &r);
    return r;
}

} // extern "C"

namespace {

DosHeap heap = {dos_heap_start, dos_heap_end, nullptr};

} // namespace

extern "C" {

void* malloc(std::size_t size) {
    return dos_heap_allocate(&heap, size);
}

void free(void* p) {
    dos_heap_free(&heap, p);
}

void* calloc(std::size_t count, std::size_t size) {
    if (size != 0 && count > std::size_t(-1) / size) return nullptr;
    void* p = dos_heap_allocate(&heap, count * size);
    if (p)
        __builtin_memset(p, 0, count * size); // a call of memset (platform/freestanding_string.cpp)
    return p;
}

} // extern "C"
