/*
 * Carves variable-sized blocks out of one arena and divides 64-bit numbers by shifting and
 * subtracting. Allocation and freeing both walk from begin to top by adding each header's size, so
 * a damaged header misleads every later walk. Signed division runs the unsigned one on magnitudes
 * and then restores the signs.
 */
#include "platform/dos/dos_heap.h"

namespace {

struct Block {
    std::uint16_t bytes; // header included; a multiple of 4
    std::uint16_t free;
};
constexpr std::size_t header_bytes = sizeof(Block);
static_assert(header_bytes == 4, "blocks keep the caller's bytes 4-byte aligned");

Block* block_at(std::uint8_t* p) {
    return reinterpret_cast<Block*>(p);
}

// Joins every run of free blocks and gives a free last block back to the top.
void tidy(DosHeap* heap) {
    std::uint8_t* last = nullptr;
    for (std::uint8_t* p = heap->begin; p < heap->top; p += block_at(p)->bytes) {
        Block* b = block_at(p);
        // Absorbs all free neighbours before the loop steps on, so a free tail is one block and
        // top drops once.
        while (b->free && p + b->bytes < heap->top && block_at(p + b->bytes)->free)
            b->bytes = std::uint16_t(b->bytes + block_at(p + b->bytes)->bytes);
        last = p;
    }
    if (last != nullptr && block_at(last)->free) heap->top = last;
}

// Negates in unsigned arithmetic, since the lowest int64 has no positive counterpart.
std::uint64_t magnitude(std::int64_t v) {
    return v < 0 ? 0 - std::uint64_t(v) : std::uint64_t(v);
}

} // namespace

void* dos_heap_allocate(DosHeap* heap, std::size_t size) {
    if (heap->top == nullptr) heap->top = heap->begin;
    // Keeps the rounding below from wrapping a huge size to a small one.
    if (size > std::size_t(heap->end - heap->begin)) return nullptr;
    // Header added, then rounded up to 4: size 5 needs 12, size 0 needs 4.
    std::size_t need = (size + header_bytes + 3) & ~std::size_t(3);
    for (std::uint8_t* p = heap->begin; p < heap->top; p += block_at(p)->bytes) {
        Block* b = block_at(p);
        if (!b->free || b->bytes < need) continue;
        // A 20-byte block splits for need 12 (8 left) but is handed out whole for need 16.
        if (b->bytes - need >= 2 * header_bytes) {
            Block* rest = block_at(p + need);
            rest->bytes = std::uint16_t(b->bytes - need);
            rest->free = 1;
            b->bytes = std::uint16_t(need);
        }
        b->free = 0;
        return p + header_bytes;
    }
    if (need > std::size_t(heap->end - heap->top)) return nullptr;
    Block* b = block_at(heap->top);
    b->bytes = std::uint16_t(need);
    b->free = 0;
    heap->top += need;
    return reinterpret_cast<std::uint8_t*>(b) + header_bytes;
}

void dos_heap_free(DosHeap* heap, void* p) {
    if (p == nullptr) return;
    block_at(static_cast<std::uint8_t*>(p) - header_bytes)->free = 1;
    tidy(heap);
}

// One bit per step, from the top: only shifts, compares and subtractions, which GCC does
// inline on a 386, so this never calls itself through a division.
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

// For -7 / 2 the magnitudes give 3 and 1, returned as -3 and -1.
std::int64_t dos_divide_signed_64(std::int64_t n, std::int64_t d, std::int64_t* remainder) {
    std::uint64_t rest;
    std::uint64_t q = dos_divide_64(magnitude(n), magnitude(d), &rest);
    if (remainder != nullptr) *remainder = n < 0 ? std::int64_t(0 - rest) : std::int64_t(rest);
    return (n < 0) != (d < 0) ? std::int64_t(0 - q) : std::int64_t(q);
}
