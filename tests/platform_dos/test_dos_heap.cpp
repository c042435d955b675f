// The DOS stub's heap and 64-bit division (platform/dos/dos_heap.h), run on the host: the stub
// runs the same code, where a fault would show only inside DOS.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <random>
#include <vector>

#include "platform/dos/dos_heap.h"

namespace {

TEST(DosDivide, AgreesWithTheCompilersDivision) {
    struct Case {
        std::uint64_t n, d;
    };
    const Case edges[] = {
        {0, 1},
        {1, 1},
        {~0ull, 1},
        {~0ull, ~0ull},
        {~0ull - 1, ~0ull},
        {1ull << 63, 3},
        {0xFFFFFFFFull, 0x10000ull},
        {0x123456789ABCDEFull, 0xFFFFFFFFull},
        {1040384ull * 4096, 1040383},
        {5, 7},
    };
    for (const Case& c : edges) {
        std::uint64_t r = 1;
        EXPECT_EQ(dos_divide_64(c.n, c.d, &r), c.n / c.d) << c.n << " / " << c.d;
        EXPECT_EQ(r, c.n % c.d) << c.n << " % " << c.d;
    }
    const unsigned seed = std::random_device{}();
    std::mt19937_64 rng(seed);
    for (int i = 0; i < 20000; ++i) {
        // Divisors of every width, so every length of the quotient occurs.
        std::uint64_t n = rng() >> (rng() % 64), d = (rng() >> (rng() % 64)) | 1;
        std::uint64_t r;
        ASSERT_EQ(dos_divide_64(n, d, &r), n / d) << "seed " << seed << ": " << n << " / " << d;
        ASSERT_EQ(r, n % d) << "seed " << seed << ": " << n << " % " << d;
        std::int64_t sn = std::int64_t(rng()) >> (rng() % 64);
        std::int64_t sd = (std::int64_t(rng()) >> (rng() % 64)) | 1;
        std::int64_t sr;
        ASSERT_EQ(dos_divide_signed_64(sn, sd, &sr), sn / sd) << "seed " << seed;
        ASSERT_EQ(sr, sn % sd) << "seed " << seed << ": " << sn << " % " << sd;
    }
}

TEST(DosDivide, SignsFollowTheDividend) {
    struct Case {
        std::int64_t n, d, q, r;
    };
    const Case cases[] = {
        {7, 2, 3, 1},
        {-7, 2, -3, -1},
        {7, -2, -3, 1},
        {-7, -2, 3, -1},
        {INT64_MIN, 1, INT64_MIN, 0},
        {INT64_MIN, 3, INT64_MIN / 3, INT64_MIN % 3},
    };
    for (const Case& c : cases) {
        std::int64_t r;
        EXPECT_EQ(dos_divide_signed_64(c.n, c.d, &r), c.q) << c.n << " / " << c.d;
        EXPECT_EQ(r, c.r) << c.n << " % " << c.d;
    }
}

class DosHeapTest : public ::testing::Test {
  protected:
    // An arena of 1000 bytes, 4-byte aligned, as the stub's heap is.
    alignas(4) std::uint8_t arena[1000];
    DosHeap heap{arena, arena + sizeof arena, nullptr};

    void* take(std::size_t n) {
        void* p = dos_heap_allocate(&heap, n);
        if (p != nullptr) std::memset(p, int(n & 0xFF), n);
        return p;
    }
};

TEST_F(DosHeapTest, TheDecoderBuffersTakeTheSearchBuffersPlace) {
    // The stub's life: one large block, freed, then several smaller ones kept to the end.
    void* search = take(sizeof arena - 4);
    ASSERT_NE(search, nullptr);
    EXPECT_EQ(dos_heap_allocate(&heap, 1), nullptr) << "the arena is full";
    dos_heap_free(&heap, search);
    const std::size_t sizes[] = {400, 200, 128, 64, 38, 38, 10, 19, 50};
    std::vector<std::uint8_t*> blocks;
    for (std::size_t n : sizes) {
        auto* p = static_cast<std::uint8_t*>(take(n));
        ASSERT_NE(p, nullptr) << n;
        EXPECT_EQ(reinterpret_cast<std::uintptr_t>(p) % 4, 0u) << n;
        blocks.push_back(p);
    }
    EXPECT_EQ(blocks[0], search);
    // No block overlaps another: each still holds the bytes written into it.
    for (std::size_t i = 0; i < blocks.size(); ++i)
        for (std::size_t k = 0; k < sizes[i]; ++k)
            ASSERT_EQ(blocks[i][k], std::uint8_t(sizes[i] & 0xFF)) << "block " << i;
}

TEST_F(DosHeapTest, TooLargeIsRefusedAndExactlyTheRoomFits) {
    EXPECT_EQ(dos_heap_allocate(&heap, sizeof arena), nullptr);
    EXPECT_EQ(dos_heap_allocate(&heap, SIZE_MAX), nullptr);
    EXPECT_EQ(dos_heap_allocate(&heap, sizeof arena - 3), nullptr) << "no room for the header";
    EXPECT_NE(dos_heap_allocate(&heap, sizeof arena - 4), nullptr);
    dos_heap_free(&heap, nullptr);
}

TEST_F(DosHeapTest, FreedBlocksAreReusedAndJoinedInAnyOrder) {
    const int orders[][3] = {{0, 1, 2}, {2, 1, 0}, {1, 0, 2}, {1, 2, 0}, {0, 2, 1}, {2, 0, 1}};
    for (const auto& order : orders) {
        void* b[3] = {take(300), take(300), take(300)};
        ASSERT_NE(b[2], nullptr);
        for (int i : order) dos_heap_free(&heap, b[i]);
        // Everything came back together: the whole arena is one block's room again.
        void* all = take(sizeof arena - 4);
        EXPECT_EQ(all, static_cast<void*>(arena + 4)) << order[0] << order[1] << order[2];
        dos_heap_free(&heap, all);
    }
    // A freed middle block serves a smaller request, and what it leaves serves another.
    void* a = take(300);
    void* m = take(300);
    void* c = take(300);
    dos_heap_free(&heap, m);
    void* small = take(100);
    EXPECT_EQ(small, m);
    void* rest = take(150);
    EXPECT_GT(static_cast<std::uint8_t*>(rest), static_cast<std::uint8_t*>(small));
    EXPECT_LT(static_cast<std::uint8_t*>(rest), static_cast<std::uint8_t*>(c));
    EXPECT_EQ(std::memcmp(a, std::vector<std::uint8_t>(300, 300 & 0xFF).data(), 300), 0);
}

} // namespace
