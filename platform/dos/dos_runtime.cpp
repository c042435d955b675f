// What GCC and the core expect of a C runtime, for a freestanding 16-bit program: the memory
// and string functions GCC calls on its own and the core calls by name, 64-bit division
// (libgcc's is 32-bit code and cannot run here), and malloc over the data segment.
//
// The allocator serves a handful of blocks in the program's life: the 40000-byte search buffer
// of the payload locator, freed again, then the decoder's buffers, kept to the end. Blocks are
// laid end to end from the bottom of the heap, each behind a 4-byte header; a freed block joins
// the free blocks beside it, and the top of the heap comes down when the last block is free, so
// the decoder's buffers take the search buffer's place.
#include <cstddef>
#include <cstdint>

extern "C" {

// The heap: from the end of the program's data to the bottom of the stack (platform/dos/dos.ld).
extern std::uint8_t dos_heap_start[];
extern std::uint8_t dos_heap_end[];

void* memcpy(void* to, const void* from, std::size_t n) {
    void* d = to;
    asm volatile("rep movsb" : "+D"(d), "+S"(from), "+c"(n) : : "memory");
    return to;
}

void* memmove(void* to, const void* from, std::size_t n) {
    if (to <= from) return memcpy(to, from, n);
    auto* d = static_cast<std::uint8_t*>(to) + n - 1;
    auto* s = static_cast<const std::uint8_t*>(from) + n - 1;
    asm volatile("std\n\trep movsb\n\tcld" : "+D"(d), "+S"(s), "+c"(n) : : "memory");
    return to;
}

void* memset(void* to, int value, std::size_t n) {
    void* d = to;
    asm volatile("rep stosb" : "+D"(d), "+c"(n) : "a"(value) : "memory");
    return to;
}

int memcmp(const void* a, const void* b, std::size_t n) {
    auto* p = static_cast<const std::uint8_t*>(a);
    auto* q = static_cast<const std::uint8_t*>(b);
    for (; n != 0; --n, ++p, ++q)
        if (*p != *q) return *p < *q ? -1 : 1;
    return 0;
}

std::size_t strlen(const char* s) {
    const char* p = s;
    while (*p) ++p;
    return std::size_t(p - s);
}

std::size_t strnlen(const char* s, std::size_t limit) {
    std::size_t n = 0;
    while (n < limit && s[n]) ++n;
    return n;
}

int strcmp(const char* a, const char* b) {
    for (; *a && *a == *b; ++a, ++b) {}
    return int(static_cast<unsigned char>(*a)) - int(static_cast<unsigned char>(*b));
}

// ---- 64-bit division: one bit per step, from the top ----

std::uint64_t dos_divide_64(std::uint64_t n, std::uint64_t d, std::uint64_t* remainder) {
    std::uint64_t quotient = 0, rest = 0;
    if (d != 0) {
        for (int bit = 63; bit >= 0; --bit) {
            rest = rest << 1 | ((n >> bit) & 1);
            if (rest >= d) {
                rest -= d;
                quotient |= std::uint64_t(1) << bit;
            }
        }
    }
    if (remainder != nullptr) *remainder = rest;
    return quotient;
}

std::uint64_t __udivdi3(std::uint64_t n, std::uint64_t d) {
    return dos_divide_64(n, d, nullptr);
}

std::uint64_t __umoddi3(std::uint64_t n, std::uint64_t d) {
    std::uint64_t r;
    dos_divide_64(n, d, &r);
    return r;
}

// Truncating towards zero, the remainder with the dividend's sign, as C++ defines them.
std::int64_t __divdi3(std::int64_t n, std::int64_t d) {
    std::uint64_t q = dos_divide_64(n < 0 ? 0 - std::uint64_t(n) : std::uint64_t(n),
                                    d < 0 ? 0 - std::uint64_t(d) : std::uint64_t(d), nullptr);
    return (n < 0) != (d < 0) ? std::int64_t(0 - q) : std::int64_t(q);
}

std::int64_t __moddi3(std::int64_t n, std::int64_t d) {
    std::uint64_t r;
    dos_divide_64(n < 0 ? 0 - std::uint64_t(n) : std::uint64_t(n),
                  d < 0 ? 0 - std::uint64_t(d) : std::uint64_t(d), &r);
    return n < 0 ? std::int64_t(0 - r) : std::int64_t(r);
}

} // extern "C"

// ---- the heap ----

namespace {

struct Block {
    std::uint16_t bytes; // header included; a multiple of 4
    std::uint16_t free;
};
constexpr std::size_t header_bytes = sizeof(Block);
static_assert(header_bytes == 4, "blocks keep the caller's bytes 4-byte aligned");

std::uint8_t* heap_top = nullptr; // the end of the last block

Block* block_at(std::uint8_t* p) {
    return reinterpret_cast<Block*>(p);
}

// Joins every run of free blocks and gives a free last block back to the top.
void tidy_heap() {
    std::uint8_t* last = nullptr;
    for (std::uint8_t* p = dos_heap_start; p < heap_top; p += block_at(p)->bytes) {
        Block* b = block_at(p);
        while (b->free && p + b->bytes < heap_top && block_at(p + b->bytes)->free)
            b->bytes = std::uint16_t(b->bytes + block_at(p + b->bytes)->bytes);
        last = p;
    }
    if (last != nullptr && block_at(last)->free) heap_top = last;
}

} // namespace

extern "C" {

void* malloc(std::size_t size) {
    if (heap_top == nullptr) heap_top = dos_heap_start;
    std::size_t room = std::size_t(dos_heap_end - dos_heap_start);
    if (size > room) return nullptr;
    std::size_t need = (size + header_bytes + 3) & ~std::size_t(3);
    for (std::uint8_t* p = dos_heap_start; p < heap_top; p += block_at(p)->bytes) {
        Block* b = block_at(p);
        if (!b->free || b->bytes < need) continue;
        if (b->bytes - need >= 2 * header_bytes) {
            Block* rest = block_at(p + need);
            rest->bytes = std::uint16_t(b->bytes - need);
            rest->free = 1;
            b->bytes = std::uint16_t(need);
        }
        b->free = 0;
        return p + header_bytes;
    }
    if (need > std::size_t(dos_heap_end - heap_top)) return nullptr;
    Block* b = block_at(heap_top);
    b->bytes = std::uint16_t(need);
    b->free = 0;
    heap_top += need;
    return reinterpret_cast<std::uint8_t*>(b) + header_bytes;
}

void free(void* p) {
    if (p == nullptr) return;
    block_at(static_cast<std::uint8_t*>(p) - header_bytes)->free = 1;
    tidy_heap();
}

} // extern "C"
