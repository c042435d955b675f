// The DOS stub's heap and 64-bit division: plain C++ without any DOS in it, so that the host's
// tests run the same code the stub runs (platform/dos/dos_runtime.cpp puts malloc, free and
// GCC's division helpers on top).
//
// Data model:
//   DosHeap  an arena [begin, end) with blocks laid end to end from begin up to top; every
//            block is a 4-byte header (its size in bytes, header included, a multiple of 4;
//            a free flag) and then the caller's bytes, 4-byte aligned when begin is. The arena
//            is below 64 KB, as the stub's data segment is.
//   Allocation takes the first free block big enough (splitting off the rest when a header
//   and more fit there), else grows top. Freeing joins every run of free blocks and brings top
//   down over a free last block, so blocks freed in any order leave the arena empty again.
#pragma once

#include <cstddef>
#include <cstdint>

struct DosHeap {
    std::uint8_t* begin;
    std::uint8_t* end;
    std::uint8_t* top; // nullptr until the first allocation: then begin
};

// The caller's bytes, or nullptr when no block of that size fits.
void* dos_heap_allocate(DosHeap* heap, std::size_t size);
// Gives a block back; nullptr is ignored.
void dos_heap_free(DosHeap* heap, void* p);

// n / d, with n % d in *remainder when it is not null. A zero divisor gives 0 and 0 (the
// hardware would trap; nothing in the program divides by zero).
std::uint64_t dos_divide_64(std::uint64_t n, std::uint64_t d, std::uint64_t* remainder);
// The same for signed numbers, as C++ defines them: the quotient truncated towards zero, the
// remainder with the dividend's sign.
std::int64_t dos_divide_signed_64(std::int64_t n, std::int64_t d, std::int64_t* remainder);
