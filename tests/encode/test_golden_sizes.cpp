// The size of every fixture's stream at every level, fixed here. A change that makes any of them
// larger is a regression; one that makes them smaller updates this table and says why in its
// commit. The streams themselves are checked elsewhere (every decoder restores them); this
// table is what catches a parser, pricing or split change that quietly costs bytes. jlha's size
// of the same file (jlha c0o5, from MANIFEST.tsv) is there for comparison.
#include <gtest/gtest.h>

#include <string>

#include "encode/lh5_encoder.h"
#include "tests/support/payload_builder.h"

namespace {

struct Golden {
    const char* fixture;
    std::size_t jlha; // 0: jlha stored it
    std::size_t at_level[9];
};

// clang-format off
const Golden golden[] = {
    {"CMAKEBIN.BIN", 78803, {80858, 78487, 77013, 76317, 75705, 75175, 73912, 73607, 73663}},
    {"EMPTY.DAT", 0, {0, 0, 0, 0, 0, 0, 0, 0, 0}},
    {"EXACT8K.TXT", 2801, {2938, 2814, 2803, 2787, 2789, 2720, 2715, 2709, 2715}},
    {"HEADERS.TXT", 213182, {229357, 217302, 214175, 212090, 211762, 208413, 207156, 206096, 206255}},
    {"LICENSES.TXT", 11232, {12020, 11437, 11320, 11219, 11212, 10965, 10902, 10876, 10868}},
    {"NOISE.BIN", 0, {20050, 20050, 20050, 20050, 20050, 20051, 20051, 20051, 20051}},
    {"ONEBYTE.DAT", 0, {9, 9, 9, 9, 9, 9, 9, 9, 9}},
    {"OVER8K.TXT", 2802, {2939, 2815, 2804, 2787, 2789, 2721, 2716, 2710, 2716}},
    {"PERIOD8K.BIN", 8568, {8460, 8460, 8460, 8460, 8460, 8465, 8465, 8465, 8465}},
    {"RUNS.BIN", 1058, {1002, 989, 989, 989, 989, 984, 925, 867, 867}},
};
// clang-format on

TEST(EncoderGoldenSizes, EveryFixtureAtEveryLevel) {
    for (const Golden& g : golden) {
        const Bytes original = read_file_bytes(std::string(SFX_FIXTURES) + "/lh5/" + g.fixture);
        std::string row;
        bool same = true;
        for (int level = 1; level <= 9; ++level) {
            const std::size_t size = lh5_encode(original.data(), original.size(), level).size();
            const std::size_t fixed = g.at_level[level - 1];
            row += (level == 1 ? "" : ", ") + std::to_string(size);
            same &= size == fixed;
            EXPECT_LE(size, fixed) << g.fixture << " grew at level " << level;
        }
        EXPECT_TRUE(same) << g.fixture << " changed; its sizes now: {" << row << "}";
    }
}

} // namespace
