// Real -lh5- streams from an independent archiver: each must decode to its original, with the
// CRC-16 the archiver stored, through the same path as the extraction (decode_entry).
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "payload/crc16.h"
#include "payload/extract.h"
#include "tests/decode/decode_helpers.h"

namespace {

struct FixtureCase {
    std::string stream, original;
    std::uint32_t size;
    std::uint16_t crc;
};

std::vector<FixtureCase> manifest() {
    std::ifstream in(std::string(SFX_FIXTURES) + "/lh5/MANIFEST.tsv");
    std::vector<FixtureCase> cases;
    std::string line;
    while (std::getline(in, line)) {
        if (line.empty() || line[0] == '#' || line.rfind("stream\t", 0) == 0) continue;
        std::istringstream fields(line);
        FixtureCase c;
        std::string stream_size, crc;
        fields >> c.stream >> c.original >> c.size >> stream_size >> crc;
        c.crc = std::uint16_t(std::stoul(crc, nullptr, 16));
        cases.push_back(c);
    }
    return cases;
}

lh5test::Bytes fixture_bytes(const std::string& name) {
    std::string text = read_host_file(std::string(SFX_FIXTURES) + "/lh5/" + name);
    return lh5test::Bytes(text.begin(), text.end());
}

bool collect(void* context, const std::uint8_t* bytes, std::uint32_t n) {
    auto* out = static_cast<lh5test::Bytes*>(context);
    out->insert(out->end(), bytes, bytes + n);
    return true;
}

class Fixtures : public PlatformTest {};

TEST_F(Fixtures, EveryStreamDecodesToItsOriginal) {
    std::vector<FixtureCase> cases = manifest();
    ASSERT_GE(cases.size(), 7u);
    for (const FixtureCase& c : cases) {
        SCOPED_TRACE(c.stream);
        lh5test::Bytes original = fixture_bytes(c.original);
        ASSERT_EQ(original.size(), c.size);
        // A data block: the u32 original size, then the stream.
        lh5test::Bytes block = {std::uint8_t(c.size), std::uint8_t(c.size >> 8),
                                std::uint8_t(c.size >> 16), std::uint8_t(c.size >> 24)};
        lh5test::Bytes stream = fixture_bytes(c.stream);
        block.insert(block.end(), stream.begin(), stream.end());
        EXPECT_EQ(crc16_update(0, original.data(), original.size()), c.crc);

        // The same bytes through a file, read into the input buffer, and from memory, handed
        // out in place: the source must not change a thing.
        lh5test::StreamFile file(block);
        ByteSpan span{block.data(), std::uint32_t(block.size())};
        const struct {
            const char* name;
            ByteSource source;
        } sources[] = {{"file", {read_file, &file.handle}}, {"memory", {read_span, &span}}};
        std::uint32_t after_input[2];
        for (int i = 0; i < 2; ++i) {
            const auto& from = sources[i];
            SCOPED_TRACE(from.name);
            lh5test::Bytes out;
            EntryDecoded d =
                decode_entry(&run_decoder, from.source, std::uint32_t(block.size()), collect, &out);
            EXPECT_EQ(d.decoded, c.size);
            // A sound stream's input is spent in its last chunk or the one before.
            EXPECT_LE(d.after_input, 2 * lh5::window_size);
            after_input[i] = d.after_input;
            EXPECT_EQ(d.crc, c.crc);
            EXPECT_TRUE(out == original) << "decoded bytes differ";
        }
        EXPECT_EQ(after_input[0], after_input[1]);
    }
}

} // namespace
