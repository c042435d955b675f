// decode_chunk runs a wide loop over the bit reader's bits in registers and copies matches in
// runs. It must be indistinguishable from the step-by-step form (next_code, next_match_offset,
// byte-wise copies over BitInput): the same bytes, and after every chunk the same BitInput state
// (both settled) and the same file position, that is the same reads.
#include <gtest/gtest.h>

#include <cstring>
#include <random>

#include "fuzz/decode_reference.h"
#include "tests/decode/decode_helpers.h"

namespace {

using lh5test::Bytes;

struct ChunkState {
    Bytes bytes;
    BitWord bits;
    int count;
    std::uint16_t fill, position;
    std::uint32_t budget, refill_allowance;
    std::uint16_t block_codes_left, copy_left, copy_source;
    std::int64_t file_position;
};

ChunkState snapshot(const std::uint8_t* window, std::uint32_t n, DosHandle file) {
    const BitInput& in = run_decoder.input;
    const BlockDecoder& d = run_decoder.block;
    return ChunkState{Bytes(window, window + n),
                      in.bits,
                      in.count,
                      in.fill,
                      in.position,
                      in.budget,
                      in.refill_allowance,
                      d.block_codes_left,
                      d.copy_left,
                      d.copy_source,
                      dos_seek(file, 0, DosSeek::from_current)};
}

// Decodes size bytes in one of the two forms and returns a snapshot per chunk. Both forms work on
// the global run_decoder, so each call sets it up afresh and opens its own StreamFile; otherwise
// the second run would start from what the first left.
std::vector<ChunkState> run(const Bytes& stream, std::uint32_t budget, std::uint32_t size,
                            bool step_by_step) {
    EXPECT_TRUE(prepare_extraction());
    lh5test::StreamFile file(stream);
    // Both forms start alike: the window and the copy source carry over from the last entry.
    std::memset(run_decoder.buffers.window, 0, lh5::window_size);
    run_decoder.block.copy_source = 0;
    reset_input(&run_decoder.input, ByteSource{read_file, &file.handle}, budget,
                run_decoder.buffers.input_buffer);
    start_entry_decoding(&run_decoder);
    std::vector<ChunkState> states;
    for (std::uint32_t done = 0; done < size;) {
        // Full windows, then the rest: 900000 bytes make 109 chunks of 8192 and a last one of
        // 7072.
        std::uint32_t n = std::min<std::uint32_t>(lh5::window_size, size - done);
        if (step_by_step)
            step_by_step_chunk(n, run_decoder.buffers.window);
        else
            decode_chunk(&run_decoder, n, run_decoder.buffers.window);
        states.push_back(snapshot(run_decoder.buffers.window, n, file.handle));
        done += n;
    }
    return states;
}

void expect_same(const Bytes& stream, std::uint32_t budget, std::uint32_t size) {
    auto expected = run(stream, budget, size, true);
    auto got = run(stream, budget, size, false);
    ASSERT_EQ(got.size(), expected.size());
    for (std::size_t i = 0; i < got.size(); ++i) {
        SCOPED_TRACE("chunk " + std::to_string(i));
        const ChunkState &e = expected[i], &g = got[i];
        ASSERT_TRUE(g.bytes == e.bytes);
        EXPECT_EQ(g.bits, e.bits);
        EXPECT_EQ(g.count, e.count);
        EXPECT_EQ(g.budget, e.budget);
        EXPECT_EQ(g.position, e.position);
        EXPECT_EQ(g.fill, e.fill);
        EXPECT_EQ(g.refill_allowance, e.refill_allowance);
        EXPECT_EQ(g.block_codes_left, e.block_codes_left);
        EXPECT_EQ(g.copy_left, e.copy_left);
        EXPECT_EQ(g.copy_source, e.copy_source);
        ASSERT_EQ(g.file_position, e.file_position) << "different reads";
    }
}

class ChunkLoopEquivalence : public PlatformTest {};

TEST_F(ChunkLoopEquivalence, RealStreamsWithTheirTails) {
    // A fixture stream whole, cut short (the 0xFF tail) and with a budget that ends inside it
    // (the 0x00 tail), each decoded to its full original size.
    std::string text = read_host_file(std::string(SFX_FIXTURES) + "/lh5/HEADERS.lh5");
    Bytes stream(text.begin(), text.end());
    const std::uint32_t size = 900000;
    // keep shortens the file itself, while budget limits what the reader may take from it, so
    // either can run out first.
    const struct {
        const char* name;
        std::size_t keep;
        std::uint32_t budget;
    } cases[] = {
        {"whole", stream.size(), std::uint32_t(stream.size())},
        {"budget 4 past the end", stream.size(), std::uint32_t(stream.size() + 4)},
        {"file cut at a fill boundary", 3 * 16000, std::uint32_t(stream.size())},
        {"file cut inside a fill", 50001, std::uint32_t(stream.size())},
        {"budget ends inside a fill", stream.size(), 70003},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        expect_same(Bytes(stream.begin(), stream.begin() + long(c.keep)), c.budget, size);
    }
}

TEST_F(ChunkLoopEquivalence, DamagedAndRandomStreams) {
    unsigned seed = lh5test::test_seed();
    SCOPED_TRACE("seed " + std::to_string(seed));
    std::mt19937 rng(seed);
    std::string text = read_host_file(std::string(SFX_FIXTURES) + "/lh5/LICENSES.lh5");
    Bytes fixture(text.begin(), text.end());
    for (int round = 0; round < 30; ++round) {
        Bytes stream = fixture;
        // Even rounds change 1 to 29 bytes of the fixture; XOR with 1 to 255 alters the byte at
        // every hit. Odd rounds replace all bytes with random ones and cut the length to between 1
        // and the full size.
        if (round % 2 == 0) {
            for (int k = 0; k < 1 + round; ++k)
                stream[rng() % stream.size()] ^= std::uint8_t(1 + rng() % 255);
        } else {
            for (auto& b : stream) b = std::uint8_t(rng());
            stream.resize(1 + rng() % stream.size());
        }
        // The budget reaches 0 to 7 bytes past the end of the stream, and 40000 to 79999 output
        // bytes make 5 to 10 chunks.
        expect_same(stream, std::uint32_t(stream.size() + rng() % 8), 40000 + rng() % 40000);
    }
}

} // namespace
