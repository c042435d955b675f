// The bit input: fills, budget, the 0xFF and 0x00 tails, and the window against a bit-by-bit
// reference of the stream.
#include <gtest/gtest.h>

#include <cstring>
#include <random>

#include "tests/decode/decode_helpers.h"

namespace {

using lh5test::Bytes;

class BitInputTest : public PlatformTest {
  protected:
    void SetUp() override {
        PlatformTest::SetUp();
        ASSERT_TRUE(prepare_extraction());
    }
    void start(lh5test::StreamFile& file, std::uint32_t compressed_size) {
        reset_input(&run_decoder.input, ByteSource{read_file, &file.handle}, compressed_size,
                    run_decoder.buffers.input_buffer);
        prime_bits(&run_decoder.input);
    }
};

Bytes pattern(std::size_t n) {
    Bytes b(n);
    for (std::size_t i = 0; i < n; ++i) b[i] = std::uint8_t(i * 131 + i / 251 + 1);
    return b;
}

// Byte k of the stream as the reader must see it: the file's bytes up to the end of the input,
// 0xFF after it, 0x00 once the budget is spent.
std::uint8_t stream_byte(const Bytes& file, std::uint32_t budget, std::size_t k) {
    if (k >= budget) return 0x00;
    return k < file.size() ? file[k] : 0xFF;
}

// The state a byte-by-byte reader has at the same point: only the bytes the 16 bits need taken.
BitInput settled(const BitInput& in) {
    BitInput s = in;
    settle_input(&s);
    return s;
}

int spare_bits(const BitInput& in) {
    return settled(in).count - 16;
}

std::uint16_t reference_window(const Bytes& file, std::uint32_t budget, std::size_t bit) {
    std::uint16_t w = 0;
    for (std::size_t i = bit; i < bit + 16; ++i) {
        int b = (stream_byte(file, budget, i / 8) >> (7 - i % 8)) & 1;
        w = std::uint16_t((w << 1) | b);
    }
    return w;
}

TEST_F(BitInputTest, PrimingLoadsTheFirstTwoBytesMostSignificantFirst) {
    lh5test::StreamFile file(Bytes{0x12, 0x34, 0x56});
    reset_input(&run_decoder.input, ByteSource{read_file, &file.handle}, 3,
                run_decoder.buffers.input_buffer);
    EXPECT_EQ(run_decoder.input.fill, 32000);
    EXPECT_EQ(run_decoder.input.position, 32000);
    prime_bits(&run_decoder.input);
    EXPECT_EQ(peek_bits(&run_decoder.input), 0x1234);
    EXPECT_EQ(spare_bits(run_decoder.input), 0);
    EXPECT_EQ(run_decoder.input.fill, 3) << "one fill of exactly the compressed size";
    EXPECT_EQ(run_decoder.input.refill_allowance, 0u);
    EXPECT_EQ(run_decoder.input.budget, 1u);
    EXPECT_EQ(take_bits(&run_decoder.input, 4), 0x1);
    EXPECT_EQ(take_bits(&run_decoder.input, 12), 0x234);
}

TEST_F(BitInputTest, TakingZeroBitsChangesNothing) {
    lh5test::StreamFile file(pattern(10));
    start(file, 10);
    consume_bits(&run_decoder.input, 5);
    BitInput before = run_decoder.input;
    EXPECT_EQ(take_bits(&run_decoder.input, 0), 0);
    EXPECT_EQ(std::memcmp(&before, &run_decoder.input, sizeof before), 0);
}

TEST_F(BitInputTest, ConsumingSixteenBitsWithAndWithoutSpareBits) {
    Bytes bytes = {0xA5, 0x3C, 0xF0, 0x0F, 0x81, 0x7E};
    lh5test::StreamFile file(bytes);
    start(file, 6);
    consume_bits(&run_decoder.input, 16); // no spare bits: the next two bytes replace the window
    EXPECT_EQ(peek_bits(&run_decoder.input), 0xF00F);
    consume_bits(&run_decoder.input, 3); // takes one byte, 5 of its bits spare
    EXPECT_EQ(spare_bits(run_decoder.input), 5);
    consume_bits(&run_decoder.input, 16); // the 5 spare bits on top, then 11 bits of two new bytes
    EXPECT_EQ(peek_bits(&run_decoder.input), reference_window(bytes, 6, 35));
    EXPECT_EQ(spare_bits(run_decoder.input), 5);
}

struct TailCase {
    const char* name;
    std::size_t file_bytes;
    std::uint32_t compressed_size;
};

TEST_F(BitInputTest, WindowFollowsTheStreamThroughFillsAndTails) {
    // The window is checked against the reference after every step of a random walk through
    // the stream (steps of 0 to 16 bits), past the end of the budget; and the reader, settled,
    // must have taken exactly the bytes that the consumed bits plus the window need.
    const TailCase cases[] = {
        {"below one fill, file long enough", 5000, 1000},
        {"below one fill, file shorter", 50, 100},
        {"two full fills, file long enough", 40000, 32000},
        {"file ends where the second fill begins", 16000, 20000},
        {"file ends inside the second fill", 20000, 40000},
        {"empty budget", 100, 0},
    };
    unsigned seed = lh5test::test_seed();
    SCOPED_TRACE("seed " + std::to_string(seed));
    std::mt19937 rng(seed);
    for (const TailCase& c : cases) {
        SCOPED_TRACE(c.name);
        Bytes bytes = pattern(c.file_bytes);
        lh5test::StreamFile file(bytes);
        start(file, c.compressed_size);
        std::size_t consumed = 0;
        const std::size_t end_bits = 8 * std::size_t(c.compressed_size) + 64;
        while (consumed < end_bits) {
            ASSERT_EQ(peek_bits(&run_decoder.input),
                      reference_window(bytes, c.compressed_size, consumed))
                << "at bit " << consumed;
            std::size_t taken = (consumed + 16 + 7) / 8;
            std::size_t expected_budget =
                taken >= c.compressed_size ? 0 : c.compressed_size - taken;
            ASSERT_EQ(settled(run_decoder.input).budget, expected_budget) << "at bit " << consumed;
            int n = int(rng() % 17);
            consume_bits(&run_decoder.input, n);
            consumed += std::size_t(n);
        }
    }
}

TEST_F(BitInputTest, SpentBudgetRequestsNoFurtherFill) {
    // 32000 bytes over a 40000-byte file: two full fills; the budget runs out with the last
    // byte of the second, and the bytes after it are 0x00, not the file's.
    Bytes bytes = pattern(40000);
    lh5test::StreamFile file(bytes);
    start(file, 32000);
    for (int i = 0; i < 32000 - 2; ++i) consume_bits(&run_decoder.input, 8);
    EXPECT_EQ(run_decoder.input.budget, 0u);
    EXPECT_EQ(run_decoder.input.refill_allowance, 0u);
    EXPECT_EQ(peek_bits(&run_decoder.input), (bytes[31998] << 8) | bytes[31999]);
    for (int i = 0; i < 10; ++i) consume_bits(&run_decoder.input, 8);
    EXPECT_EQ(peek_bits(&run_decoder.input), 0);
    EXPECT_EQ(run_decoder.input.fill, 16000);
    EXPECT_EQ(run_decoder.input.position, 16000)
        << "the buffer was touched after the budget ran out";
    EXPECT_EQ(dos_seek(file.handle, 0, DosSeek::from_current), 32000) << "read past the fills";
}

TEST_F(BitInputTest, FailedReadCountsAsAnEmptyFill) {
    // A handle that reads nothing but errors: the buffer's stale bytes must never come out.
    std::memset(run_decoder.buffers.input_buffer, 0xAB, lh5::input_buffer_bytes);
    DosHandle closed;
    {
        lh5test::StreamFile file(pattern(10));
        closed = file.handle;
    }
    ASSERT_EQ(dos_read(closed, run_decoder.buffers.window, 1), -1);
    reset_input(&run_decoder.input, ByteSource{read_file, &closed}, 4,
                run_decoder.buffers.input_buffer);
    prime_bits(&run_decoder.input);
    EXPECT_EQ(peek_bits(&run_decoder.input), 0xFFFF);
    EXPECT_EQ(run_decoder.input.fill, 0);
    EXPECT_EQ(take_bits(&run_decoder.input, 16), 0xFFFF);
    EXPECT_EQ(take_bits(&run_decoder.input, 16), 0xFFFF);
    EXPECT_EQ(take_bits(&run_decoder.input, 16), 0x0000) << "budget spent: zeros";
}

} // namespace
