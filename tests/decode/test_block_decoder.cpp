// The block decoder over hand-built streams (tests/decode/lh5_test_writer.h): each case is a
// token list whose reference expansion the decoder must reproduce, chunk by chunk.
#include <gtest/gtest.h>

#include <random>

#include "tests/decode/decode_helpers.h"

namespace {

using lh5test::Bytes;
using lh5test::lit;
using lh5test::match;
using lh5test::Token;

class BlockDecoderTest : public PlatformTest {};

// Literals of a pattern that makes misplaced copies visible: no two neighbours equal.
std::vector<Token> distinct_literals(int n, int seed = 1) {
    std::vector<Token> tokens;
    for (int i = 0; i < n; ++i) tokens.push_back(lit((i * 7 + seed * 13 + i / 256) & 0xFF));
    return tokens;
}

void append(std::vector<Token>& to, const std::vector<Token>& more) {
    to.insert(to.end(), more.begin(), more.end());
}

void expect_decodes(const std::vector<Token>& tokens, std::size_t block_codes = 65536) {
    Bytes expected = lh5test::expand(tokens);
    Bytes stream = lh5test::make_stream(tokens, block_codes);
    Bytes out = lh5test::decode_raw(stream, std::uint32_t(expected.size()));
    ASSERT_EQ(out.size(), expected.size());
    for (std::size_t i = 0; i < out.size(); ++i)
        ASSERT_EQ(out[i], expected[i]) << "first difference at byte " << i;
}

struct DecoderCase {
    const char* name;
    std::vector<Token> tokens;
    std::size_t block_codes;
};

std::vector<DecoderCase> decoder_cases() {
    std::vector<DecoderCase> cases;
    {
        // A match ending exactly at the chunk end: the next chunk starts with a code.
        auto t = distinct_literals(8192 - 100);
        t.push_back(match(100, 300));
        append(t, distinct_literals(50, 2));
        cases.push_back({"match ends at chunk end", t, 65536});
    }
    {
        // A 256-byte match cut by the chunk end, distance 2, so that its source wraps from
        // index 8191 to 0 in the next chunk; alternating bytes show a source off by one.
        auto t = distinct_literals(8190);
        t.push_back(match(256, 2));
        t.push_back(match(256, 8192));
        cases.push_back({"match cut by chunk end, source wraps", t, 65536});
    }
    {
        // Distance 8192 in later chunks copies the byte at the same index, written one chunk
        // earlier, just before it is overwritten.
        auto t = distinct_literals(8192);
        for (int i = 0; i < 3 * 8192 / 256; ++i) t.push_back(match(256, 8192));
        t.push_back(lit(1));
        cases.push_back({"distance 8192 across chunks", t, 65536});
    }
    {
        // Blocks of 100 codes: block headers fall in the middle of chunks and between a match
        // code and nothing else (a block may end on a match).
        auto t = distinct_literals(300);
        for (int i = 0; i < 200; ++i) {
            t.push_back(match(3 + i % 254, 1 + (i * 37) % 300));
            t.push_back(lit(i & 0xFF));
        }
        cases.push_back({"many blocks, headers mid-chunk", t, 100});
    }
    {
        // Blocks of 100 codes that take turns: two literals (1-bit codes, a count of lengths
        // that ends at 'B'), then 100 distinct literals and matches (a count up to the match
        // symbols), so that each table is built over fewer lengths than the block before sent:
        // the earlier block's lengths past the count must not count.
        std::vector<Token> t;
        for (int round = 0; round < 6; ++round) {
            for (int i = 0; i < 100; ++i) t.push_back(lit(i & 1 ? 'A' : 'B'));
            for (int i = 0; i < 50; ++i) {
                t.push_back(lit((round * 50 + i) & 0xFF));
                t.push_back(match(3 + i, 1 + (i * 13) % 150));
            }
        }
        cases.push_back({"blocks of short and long codes in turn", t, 100});
    }
    {
        // Distances 1 and 2 (offset symbols 0 and 1, no extra bits) and every extra-bit width.
        auto t = distinct_literals(8192);
        for (int p = 0; p < 14; ++p) {
            int distance = p < 2 ? p + 1 : (1 << (p - 1)) + 1 + (p % 3);
            if (distance > 8192) distance = 8192;
            t.push_back(match(3 + p * 11, distance));
            t.push_back(match(256, p < 2 ? p + 1 : (1 << p)));
        }
        cases.push_back({"every offset symbol", t, 65536});
    }
    {
        // A literal run: one literal symbol only, the single-symbol form of the literal code.
        std::vector<Token> t(20000, lit(0x41));
        cases.push_back({"single literal symbol", t, 65536});
    }
    {
        // Only matches of one length and one distance: single-symbol literal and offset codes
        // after the first block of literals.
        auto t = distinct_literals(5);
        std::vector<Token> run(200, match(256, 5));
        append(t, run);
        cases.push_back({"single match symbol, single offset symbol", t, 5});
    }
    return cases;
}

TEST_F(BlockDecoderTest, TokenStreamsDecodeToTheirExpansion) {
    for (const DecoderCase& c : decoder_cases()) {
        SCOPED_TRACE(c.name);
        expect_decodes(c.tokens, c.block_codes);
    }
}

TEST_F(BlockDecoderTest, StoredCountZeroMeans65536Codes) {
    // A block of 65536 codes written with the count 0, then a second block. Read as 0 codes
    // (or as 65535) the second block's header would be taken for codes.
    auto first = distinct_literals(65536);
    auto second = distinct_literals(1000, 5);
    second.push_back(match(200, 1000));
    lh5test::BitWriter w;
    lh5test::BlockOptions zero_count;
    zero_count.stored_count = 0;
    lh5test::put_block(w, first, zero_count);
    lh5test::put_block(w, second);
    Bytes stream = w.finish();
    auto all = first;
    append(all, second);
    Bytes expected = lh5test::expand(all);
    EXPECT_TRUE(lh5test::decode_raw(stream, std::uint32_t(expected.size())) == expected);
}

TEST_F(BlockDecoderTest, LongLiteralCodesWalkTheTree) {
    // Lengths 1 to 16 for the literals 0 to 15 and 16 for literal 16 (a complete code): codes
    // of 13 to 16 bits go through 1 to 4 tree levels. Symbol 0 gets the 16-bit code in the
    // second case, so that a leaf holding symbol 0 is met.
    for (bool zero_is_long : {false, true}) {
        SCOPED_TRACE(zero_is_long ? "symbol 0 long" : "symbol 0 short");
        std::vector<int> lengths(lh5::literal_symbols, 0);
        for (int s = 0; s < 16; ++s) lengths[s] = s + 1;
        lengths[16] = 16;
        if (zero_is_long) std::swap(lengths[0], lengths[16]);
        std::vector<Token> t;
        for (int round = 0; round < 50; ++round)
            for (int s = 16; s >= 0; --s) t.push_back(lit((s + round) % 17));
        lh5test::BitWriter w;
        lh5test::BlockOptions options;
        options.literal_lengths = lengths;
        lh5test::put_block(w, t, options);
        Bytes stream = w.finish();
        Bytes expected = lh5test::expand(t);
        EXPECT_TRUE(lh5test::decode_raw(stream, std::uint32_t(expected.size())) == expected);
    }
}

TEST_F(BlockDecoderTest, LastChunkIsExactlyTheRest) {
    // 8193 bytes: a chunk of 8192, then one of 1; the decoder must not run past it into the
    // window (it is left holding the chunk's byte at index 0 and the old bytes after it).
    auto t = distinct_literals(8193);
    t.push_back(match(256, 1));
    Bytes stream = lh5test::make_stream(t);
    Bytes out = lh5test::decode_raw(stream, 8193);
    Bytes expected = lh5test::expand(t);
    expected.resize(8193);
    EXPECT_TRUE(out == expected);
    EXPECT_EQ(run_decoder.buffers.window[1], expected[1]) << "the window past the chunk changed";
}

TEST_F(BlockDecoderTest, CodeLengthZeroRunAfterTheThirdLength) {
    // A code-length code whose lengths 3, 4 and 5 are 0, sent with the 2-bit run 3 after the
    // third length: reading goes on at index 6. Symbols 0, 1 and 2 are the zero codes, 6 and
    // 7 give literal lengths 4 and 5.
    std::vector<int> cl(19, 0);
    cl[0] = 2;
    cl[1] = 3;
    cl[2] = 3;
    cl[6] = 2;
    cl[7] = 2;
    lh5test::BitWriter w;
    w.put(3, 16); // three codes
    lh5test::put_length_set(w, cl, 5, 3, 0);
    auto cl_codes = lh5test::canonical_codes(cl);
    // Literal lengths: 'A' (65) and 'B' (66) at 4 bits, the 14 symbols 67..80 at 5 bits,
    // more than a complete code needs: literal lengths need not be complete for this test.
    std::vector<int> lit_len(lh5::literal_symbols, 0);
    w.put(81, 9);
    w.put(cl_codes[2], cl[2]);
    w.put(65 - 20, 9);                                       // 65 zeros
    w.put(cl_codes[6], cl[6]);                               // 'A': 4
    w.put(cl_codes[6], cl[6]);                               // 'B': 4
    for (int s = 67; s < 81; ++s) w.put(cl_codes[7], cl[7]); // 5
    lit_len[65] = lit_len[66] = 4;
    for (int s = 67; s < 81; ++s) lit_len[s] = 5;
    lh5test::put_length_set(w, std::vector<int>(14, 0), 4, -1, 0);
    auto codes = lh5test::canonical_codes(lit_len);
    for (int s : {66, 65, 80}) w.put(codes[s], lit_len[s]);
    Bytes stream = w.finish();
    Bytes expected = {66, 65, 80};
    EXPECT_TRUE(lh5test::decode_raw(stream, 3) == expected);
}

TEST_F(BlockDecoderTest, SeededRandomTokenStreams) {
    unsigned seed = lh5test::test_seed();
    SCOPED_TRACE("seed " + std::to_string(seed));
    std::mt19937 rng(seed);
    for (int round = 0; round < 20; ++round) {
        std::vector<Token> t = distinct_literals(1 + int(rng() % 50));
        std::size_t produced = t.size();
        int tokens = int(rng() % 20000);
        for (int i = 0; i < tokens; ++i) {
            if (rng() % 3 == 0) {
                t.push_back(lit(int(rng() & 0xFF)));
                ++produced;
            } else {
                int length = 3 + int(rng() % 254);
                int distance = 1 + int(rng() % std::min<std::size_t>(produced, 8192));
                t.push_back(match(length, distance));
                produced += std::size_t(length);
            }
        }
        expect_decodes(t, 1 + rng() % 70000);
    }
}

} // namespace

namespace {

// Malformed block headers: decoding must go on to exactly the size asked for, inside the
// buffers (the sanitizer build sees any stray access), and write what the decoder's choices
// make of them: a code it refuses, and a value that is no symbol, decode as symbol 0 (a zero
// byte), so each of these streams gives one byte over and over.
struct MalformedCase {
    const char* name;
    void (*write)(lh5test::BitWriter& w);
    std::uint8_t expected_byte; // every output byte
};

// A code-length code and literal code in single-symbol form for literal 'Z', then the offset
// code; the helpers below vary one piece at a time.
void single_literal_z(lh5test::BitWriter& w) {
    w.put(0, 5);
    w.put(0, 5);
    w.put(0, 9);
    w.put('Z', 9);
}

const MalformedCase malformed_cases[] = {
    {"code-length count 31 of 19, all lengths 3",
     [](lh5test::BitWriter& w) {
         w.put(100, 16);
         w.put(31, 5);
         for (int i = 0; i < 40; ++i) w.put(3, 3);
         for (int i = 0; i < 200; ++i) w.put(0x5A, 8);
     },
     0},
    {"literal count 511 and a zero run of 531 from index 500",
     [](lh5test::BitWriter& w) {
         w.put(100, 16);
         // Code-length code: symbols 2 and 4 (a run, and length 2), one bit each.
         w.put(5, 5);
         for (int len : {0, 0, 1}) w.put(std::uint32_t(len), 3);
         w.put(0, 2);
         w.put(0, 3);
         w.put(1, 3);
         w.put(511, 9);
         for (int i = 0; i < 500; ++i) w.put(1, 1); // symbol 4: length 2
         w.put(0, 1);                               // symbol 2: 9-bit run
         w.put(511, 9);                             // 531 zeros
         w.put(0, 4);
         w.put(0, 4);
         for (int i = 0; i < 100; ++i) w.put(0xA5, 8);
     },
     0},
    {"single-symbol literal value 511: symbol 0",
     [](lh5test::BitWriter& w) {
         w.put(0, 16);
         w.put(0, 5);
         w.put(0, 5);
         w.put(0, 9);
         w.put(511, 9);
         w.put(0, 4);
         w.put(0, 4);
     },
     0},
    {"single-symbol code-length value 31 and offset value 15",
     [](lh5test::BitWriter& w) {
         w.put(0, 16);
         w.put(0, 5);
         w.put(31, 5);
         w.put(20, 9); // 20 lengths, each code-length symbol 0 (a zero): no literal code
         w.put(0, 4);
         w.put(15, 4);
     },
     0},
    {"length 20 in the offset code",
     [](lh5test::BitWriter& w) {
         w.put(0, 16);
         single_literal_z(w);
         w.put(2, 4);
         w.put(0x7, 3);
         for (int i = 0; i < 13; ++i) w.put(1, 1);
         w.put(0, 1);
         w.put(1, 3);
     },
     'Z'},
    {"all ones",
     [](lh5test::BitWriter& w) {
         for (int i = 0; i < 3000; ++i) w.put(0xFF, 8);
     },
     0},
    {"all zeros",
     [](lh5test::BitWriter& w) {
         for (int i = 0; i < 3000; ++i) w.put(0, 8);
     },
     0},
};

TEST_F(BlockDecoderTest, MalformedHeadersStillDeliverEveryByte) {
    for (const MalformedCase& c : malformed_cases) {
        SCOPED_TRACE(c.name);
        lh5test::BitWriter w;
        c.write(w);
        Bytes stream = w.finish();
        Bytes out = lh5test::decode_raw(stream, 3 * 8192 + 17);
        ASSERT_EQ(out.size(), 3u * 8192 + 17);
        EXPECT_EQ(std::count(out.begin(), out.end(), c.expected_byte), long(out.size()));
    }
}

} // namespace
