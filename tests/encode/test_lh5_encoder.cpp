// The encoder's streams must decode, byte for byte, with independent LZH archivers and with the
// stub's own decoder. Cases are the inputs whose shape drives a distinct path of the encoder:
// empty and tiny inputs, the window's edge, long runs (the run blocks, full blocks of codes),
// incompressible data, long repeats, several blocks.
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <random>
#include <string>

#include "encode/block_coder.h"
#include "encode/huffman.h"
#include "encode/lh5_encoder.h"
#include "payload/crc16.h"
#include "payload/extract.h"
#include "tests/encode/lzh_container.h"
#include "tests/support/test_support.h"

namespace {

Bytes noise(std::size_t n, std::uint32_t seed) {
    std::mt19937 rng(seed);
    Bytes out(n);
    for (auto& b : out) b = std::uint8_t(rng());
    return out;
}

Bytes text_with_repeats(std::size_t n, std::uint32_t seed) {
    static const char* words[] = {"install", "the ",   "files ", "into ", "C:\\GAMES ", "and ",
                                  "check ",  "every ", "CRC ",   "\r\n",  "block ",     "window "};
    std::mt19937 rng(seed);
    std::string s;
    while (s.size() < n) {
        if (s.size() > 20000 && rng() % 50 == 0) {
            // A long repeat from far back in the window.
            std::size_t from = s.size() - 8000 + rng() % 1000;
            s += s.substr(from, 200 + rng() % 56);
        } else {
            s += words[rng() % 12];
        }
    }
    s.resize(n);
    return Bytes(s.begin(), s.end());
}

// Text, then noise, then a run, then text again: statistics that change, so several blocks.
Bytes mixed(std::size_t n) {
    Bytes out = text_with_repeats(n / 3, 7);
    Bytes b = noise(n / 3, 8);
    out.insert(out.end(), b.begin(), b.end());
    out.insert(out.end(), 5000, 'Z');
    Bytes c = text_with_repeats(n - out.size(), 9);
    out.insert(out.end(), c.begin(), c.end());
    return out;
}

Bytes period(std::size_t n, std::size_t p) {
    Bytes unit = noise(p, 11);
    Bytes out(n);
    for (std::size_t i = 0; i < n; ++i) out[i] = unit[i % p];
    return out;
}

struct Case {
    const char* name; // an 8.3 name for the archive member
    std::function<Bytes()> make;
};

const std::vector<Case>& cases() {
    static const std::vector<Case> all = {
        {"EMPTY.DAT", [] { return Bytes{}; }},
        {"ONE.DAT", [] { return Bytes{0x41}; }},
        {"TWO.DAT",
         [] {
             return Bytes{0x00, 0xFF};
         }},
        {"W8192.TXT", [] { return text_with_repeats(8192, 1); }},
        {"W8193.TXT", [] { return text_with_repeats(8193, 2); }},
        {"RUN.BIN", [] { return Bytes(3 * 65536 + 77, 0xE5); }},
        {"RUNSHORT.BIN", [] { return Bytes(65535, 0x00); }},
        {"RUNAFTER.BIN",
         [] {
             // A run that begins after other bytes, away from where the run search looks first.
             Bytes b = noise(3000, 12);
             b.insert(b.end(), 70000, 0x20);
             b.insert(b.end(), {'E', 'N', 'D'});
             return b;
         }},
        {"NOISE.BIN", [] { return noise(150000, 3); }},
        {"REPEATS.TXT", [] { return text_with_repeats(400000, 4); }},
        {"MIXED.BIN", [] { return mixed(600000); }},
        {"PERIOD.BIN", [] { return period(70000, 8192); }},
        {"PERIOD1.BIN", [] { return period(70000, 8193); }},
        // Real data: a program and two texts, long matches far back and blocks of every kind.
        {"CMAKEBIN.BIN",
         [] { return read_file_bytes(std::string(SFX_FIXTURES) + "/lh5/CMAKEBIN.BIN"); }},
        {"HEADERS.TXT",
         [] { return read_file_bytes(std::string(SFX_FIXTURES) + "/lh5/HEADERS.TXT"); }},
        {"LICENSES.TXT",
         [] { return read_file_bytes(std::string(SFX_FIXTURES) + "/lh5/LICENSES.TXT"); }},
        {"ALLBYTES.BIN",
         [] {
             Bytes b(256 * 40);
             for (std::size_t i = 0; i < b.size(); ++i) b[i] = std::uint8_t(i * 7 + i / 256);
             return b;
         }},
    };
    return all;
}

// One run of one byte that fills more than one block of repeat codes. Independent readers take a
// stored count of 0 as an empty block, so the encoder must never write the 65536-code block.
Bytes huge_run() {
    return Bytes(1 + 65536 * 256 + 256 * 3 + 5, 'x');
}

bool have_tool(const char* name) {
    std::string cmd = std::string("command -v ") + name + " >/dev/null 2>&1";
    return std::system(cmd.c_str()) == 0;
}

struct Oracle {
    const char* tool;
    std::string (*extract)(const std::string& archive, const std::string& directory);
};

const Oracle oracles[] = {
    {"lhasa",
     [](const std::string& a, const std::string& d) {
         return "cd '" + d + "' && lhasa -xq '" + a + "' >/dev/null 2>&1";
     }},
    {"7zz",
     [](const std::string& a, const std::string& d) {
         return "7zz x -y -o'" + d + "' '" + a + "' >/dev/null 2>&1";
     }},
    {"bsdtar",
     [](const std::string& a, const std::string& d) {
         return "bsdtar -xf '" + a + "' -C '" + d + "' >/dev/null 2>&1";
     }},
};

void check_with_oracles(const std::vector<LzhMember>& members, const std::string& label) {
    TempDir dir;
    const std::string archive = dir / "test.lzh";
    write_file_bytes(archive, lzh_archive(members));
    for (const Oracle& o : oracles) {
        if (!have_tool(o.tool)) {
            ADD_FAILURE() << o.tool << " is not installed (apt-get install lhasa 7zip "
                          << "libarchive-tools)";
            continue;
        }
        const std::string out = dir / o.tool;
        std::system(("mkdir -p '" + out + "'").c_str());
        int status = std::system(o.extract(archive, out).c_str());
        EXPECT_EQ(status, 0) << o.tool << " failed on " << label;
        for (const LzhMember& m : members) {
            // Some archivers give level-0 names in lower case, as DOS names are meant to be.
            std::string path = out + "/" + m.name;
            if (!host_file_exists(path)) {
                std::string lower = m.name;
                for (char& ch : lower) ch = char(std::tolower(static_cast<unsigned char>(ch)));
                path = out + "/" + lower;
            }
            if (!host_file_exists(path)) {
                ADD_FAILURE() << o.tool << ": " << m.name << " missing (" << label << ")";
                continue;
            }
            EXPECT_TRUE(read_file_bytes(path) == m.original)
                << o.tool << ": " << m.name << " differs (" << label << ")";
        }
    }
}

// The stub's own decoder, through the same call the companion tool's verify uses: the data
// block (its u32 size, then the stream) from a file.
Bytes stub_decode(const Bytes& original, const Bytes& stream, std::uint16_t* crc) {
    TempDir dir;
    Bytes block(4 + stream.size());
    for (int i = 0; i < 4; ++i) block[std::size_t(i)] = std::uint8_t(original.size() >> (8 * i));
    std::copy(stream.begin(), stream.end(), block.begin() + 4);
    const std::string path = dir / "BLOCK.BIN";
    write_file_bytes(path, block);
    DosHandle file = dos_open_read(path.c_str());
    EXPECT_NE(file, dos_no_handle);
    Bytes decoded;
    auto sink = [](void* context, const std::uint8_t* bytes, std::uint32_t n) {
        Bytes* out = static_cast<Bytes*>(context);
        out->insert(out->end(), bytes, bytes + n);
        return true;
    };
    EntryDecoded d = decode_entry(&run_decoder, ByteSource{read_file, &file},
                                  std::uint32_t(block.size()), sink, &decoded);
    *crc = d.crc;
    dos_close(file);
    EXPECT_EQ(d.decoded, original.size());
    return decoded;
}

class EncoderOracles : public ::testing::TestWithParam<int> {};

// Both kinds of decoder in one test, so each level codes the cases once.
TEST_P(EncoderOracles, EveryDecoderRestoresEveryCase) {
    const int level = GetParam();
    platform_reset();
    std::vector<LzhMember> members;
    for (const Case& c : cases()) {
        Bytes original = c.make();
        Bytes stream = lh5_encode(original.data(), original.size(), level);
        std::uint16_t crc = 0;
        Bytes decoded = stub_decode(original, stream, &crc);
        EXPECT_TRUE(decoded == original) << c.name << " at level " << level;
        EXPECT_EQ(crc, crc16_update(0, original.data(), original.size())) << c.name;
        members.push_back({c.name, std::move(original), std::move(stream)});
    }
    check_with_oracles(members, "level " + std::to_string(level));
}

INSTANTIATE_TEST_SUITE_P(Levels, EncoderOracles, ::testing::Range(1, 10));

TEST(EncoderOracles, RunNeedingAFullBlockOfCodes) {
    Bytes original = huge_run();
    Bytes stream = lh5_encode(original.data(), original.size(), 6);
    // One bit per 256-byte repeat (the literal/length code needs two symbols), plus headers.
    EXPECT_LT(stream.size(), original.size() / 2048 + 64);
    check_with_oracles({{"HUGERUN.BIN", original, stream}}, "huge run");
    std::uint16_t crc = 0;
    EXPECT_TRUE(stub_decode(original, stream, &crc) == original);
}

TEST(EncoderOutput, SameInputSameBytes) {
    Bytes original = mixed(300000);
    for (int level : {1, 6, 9})
        EXPECT_TRUE(lh5_encode(original.data(), original.size(), level) ==
                    lh5_encode(original.data(), original.size(), level));
}

TEST(EncoderOutput, HigherLevelsCompressBetter) {
    Bytes original = text_with_repeats(300000, 5);
    std::size_t fast = lh5_encode(original.data(), original.size(), 1).size();
    std::size_t normal = lh5_encode(original.data(), original.size(), 6).size();
    std::size_t best = lh5_encode(original.data(), original.size(), 9).size();
    EXPECT_LT(normal, fast);
    EXPECT_LE(best, normal);
}

// Noise cannot shrink; what it grows by is the headers of the fewest blocks that hold it (about
// 40 to 70 bytes each: 256 literal lengths and little else). More blocks than needed show here
// as soon as a split is forced at a poor place.
TEST(EncoderOutput, IncompressibleDataGrowsOnlyByItsBlockHeaders) {
    Bytes original = noise(300000, 6);
    const std::size_t fewest_blocks =
        (original.size() + encoder_max_block_codes - 1) / encoder_max_block_codes;
    for (int level = 1; level <= 9; ++level) {
        std::size_t size = lh5_encode(original.data(), original.size(), level).size();
        EXPECT_LE(size, original.size() + fewest_blocks * 80) << "level " << level;
    }
}

// Code lengths: complete, within the limit, even for frequencies that would make a Huffman
// code far deeper than 16 bits (Fibonacci-like counts).
TEST(HuffmanLengths, LimitedAndComplete) {
    struct LengthCase {
        const char* name;
        std::vector<std::uint32_t> frequencies;
        int max_length;
    };
    std::vector<std::uint32_t> fib(40);
    fib[0] = fib[1] = 1;
    for (int i = 2; i < 40; ++i) fib[i] = fib[i - 1] + fib[i - 2];
    std::vector<std::uint32_t> flat(510, 3);
    std::vector<std::uint32_t> sparse(510, 0);
    sparse[7] = 1;
    sparse[300] = 1000000;
    sparse[509] = 2;
    const LengthCase table[] = {
        {"fibonacci", fib, 16},
        {"fibonacci small code", std::vector<std::uint32_t>(fib.begin(), fib.begin() + 19), 16},
        {"flat", flat, 16},
        {"sparse", sparse, 16},
    };
    for (const LengthCase& c : table) {
        std::vector<std::uint8_t> lengths(c.frequencies.size());
        int used = huffman_lengths(c.frequencies.data(), int(lengths.size()), c.max_length,
                                   lengths.data());
        std::uint64_t kraft = 0;
        int in_use = 0;
        for (std::size_t s = 0; s < lengths.size(); ++s) {
            EXPECT_LE(lengths[s], c.max_length) << c.name;
            EXPECT_EQ(lengths[s] == 0, c.frequencies[s] == 0) << c.name << " symbol " << s;
            if (lengths[s] != 0) kraft += std::uint64_t(1) << (c.max_length - lengths[s]);
            in_use += c.frequencies[s] != 0;
        }
        EXPECT_EQ(used, in_use) << c.name;
        EXPECT_EQ(kraft, std::uint64_t(1) << c.max_length) << c.name << ": code not complete";
    }
}

TEST(HuffmanLengths, OneSymbolHasNoCode) {
    std::uint32_t frequencies[14] = {};
    frequencies[5] = 9;
    std::uint8_t lengths[14];
    EXPECT_EQ(huffman_lengths(frequencies, 14, 16, lengths), 1);
    for (std::uint8_t l : lengths) EXPECT_EQ(l, 0);
}

TEST(CanonicalCodes, ShortestFirstThenBySymbol) {
    // The reader's worked example: lengths 2, 1, 3, 3 give 10, 0, 110, 111.
    const std::uint8_t lengths[4] = {2, 1, 3, 3};
    std::uint16_t codes[4];
    canonical_codes(lengths, 4, codes);
    EXPECT_EQ(codes[0], 0b10);
    EXPECT_EQ(codes[1], 0b0);
    EXPECT_EQ(codes[2], 0b110);
    EXPECT_EQ(codes[3], 0b111);
}

} // namespace

namespace {

// The writer refuses what the format cannot hold rather than write a stream that decodes to
// other bytes: a parser fault stops the build with a message.
TEST(BlockWriter, RefusesTokensTheFormatCannotHold) {
    const Token bad[] = {{1, 5}, {2, 5}, {257, 5}, {3, 0}, {3, 8193}, {0, 256}, {600, 1}};
    for (const Token& t : bad) {
        BitOutput out;
        const Token block[] = {{0, 'a'}, t};
        EXPECT_THROW(block_write(out, block, 2), std::logic_error)
            << "length " << t.length << ", value " << t.value;
    }
}

// More codes than one block's count holds go out as more blocks, never as a count that wraps.
TEST(BlockWriter, TooManyCodesForOneBlock) {
    const std::size_t n = encoder_max_block_codes + 10;
    std::vector<Token> tokens(n);
    Bytes original(n);
    for (std::size_t i = 0; i < n; ++i) {
        original[i] = std::uint8_t('a' + i % 3);
        tokens[i] = {0, original[i]};
    }
    BitOutput out;
    block_write(out, tokens.data(), tokens.size());
    bit_output_finish(out);
    platform_reset();
    std::uint16_t crc = 0;
    EXPECT_TRUE(stub_decode(original, out.bytes, &crc) == original);
}

TEST(HuffmanLengths, RefusesWhatCannotHaveCodes) {
    std::vector<std::uint32_t> frequencies(600, 1);
    std::vector<std::uint8_t> lengths(600);
    const struct { int count, max_length; } bad[] = {{513, 16}, {19, 17}, {19, 0}, {19, 4}};
    for (const auto& c : bad)
        EXPECT_THROW(huffman_lengths(frequencies.data(), c.count, c.max_length, lengths.data()),
                     std::invalid_argument)
            << c.count << " symbols, " << c.max_length << " bits";
}

} // namespace
