// CRC-16/ARC: the check value, the table against a bit-by-bit reference, and the stub's table
// in the decoder buffers.
#include <gtest/gtest.h>

#include <random>

#include "decode/decoder_buffers.h"
#include "payload/crc16.h"
#include "payload/extract.h"
#include "tests/support/payload_builder.h"

namespace {

TEST(Crc16, CheckValue) {
    const char* check = "123456789";
    EXPECT_EQ(crc16_update(0, reinterpret_cast<const std::uint8_t*>(check), 9), 0xBB3D);
    EXPECT_EQ(crc16_update(0, nullptr, 0), 0);
}

TEST(Crc16, MatchesTheBitwiseReferenceInAnySplit) {
    // Splits at small offsets exercise the eight-byte fold and its byte-wise tail.
    unsigned seed = std::random_device{}();
    SCOPED_TRACE("seed " + std::to_string(seed));
    std::mt19937 rng(seed);
    Bytes data(5003);
    for (auto& b : data) b = std::uint8_t(rng());
    std::uint16_t reference = reference_crc16(data);
    for (std::size_t split : {std::size_t(0), std::size_t(1), std::size_t(3), std::size_t(7),
                              std::size_t(rng() % data.size()), data.size()}) {
        std::uint16_t crc = crc16_update(0, data.data(), split);
        crc = crc16_update(crc, data.data() + split, data.size() - split);
        EXPECT_EQ(crc, reference) << "split at " << split;
    }
    EXPECT_EQ(crc16_fold_bytes(crc16_constant_tables.table, 0, data.data(), data.size()),
              reference);
}

TEST(Crc16, EveryLengthAndAlignmentFromAnyRunningValue) {
    // The wide folds take 64 bytes at a time, then 16, then single bytes: every length up to
    // a few of their steps, at every alignment, meets each way a run can end. Both ways in: the
    // tool's (crc16_update, constant tables) and the extraction's (crc16_add over the decoder's
    // prepared tables, which a stub's form may fold without slices).
    ASSERT_TRUE(prepare_extraction());
    Bytes data(300);
    std::mt19937 rng(7);
    for (auto& b : data) b = std::uint8_t(rng());
    for (std::size_t n = 0; n + 8 <= data.size(); ++n) {
        const std::size_t at = n % 8;
        const std::uint16_t running = std::uint16_t(rng());
        const std::uint16_t expected =
            crc16_fold_bytes(crc16_constant_tables.table, running, data.data() + at, n);
        EXPECT_EQ(crc16_update(running, data.data() + at, n), expected) << n << " bytes at " << at;
        Crc16 crc{run_decoder.buffers.crc_table, run_decoder.buffers.crc_slices, running};
        crc16_add(&crc, data.data() + at, n);
        EXPECT_EQ(crc.value, expected) << n << " bytes at " << at << ", the extraction's way";
    }
}

TEST(Crc16, PreparedTableIsTheSameAndBuiltOnce) {
    ASSERT_TRUE(prepare_extraction());
    std::uint16_t* table = run_decoder.buffers.crc_table;
    for (int i = 0; i < 256; ++i) ASSERT_EQ(table[i], crc16_constant_tables.table[i]);
    if (crc16_slices_used) {
        for (int i = 0; i < 7 * 256; ++i)
            ASSERT_EQ(run_decoder.buffers.crc_slices[i], crc16_constant_tables.slices[i]);
    }
    // A second call allocates nothing and does not refill the table.
    DecoderBuffers before = run_decoder.buffers;
    table[7] ^= 1;
    EXPECT_TRUE(prepare_extraction());
    EXPECT_EQ(run_decoder.buffers.crc_table[7], crc16_constant_tables.table[7] ^ 1);
    EXPECT_EQ(run_decoder.buffers.literal_table, before.literal_table);
    EXPECT_EQ(run_decoder.buffers.window, before.window);
    table[7] ^= 1;
}

} // namespace
