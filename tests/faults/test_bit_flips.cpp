// One bit flipped in every region of an installer: a flip the format can see (sizes, CRCs, the
// entry count) is damage to the run and to verify; one it cannot see (the stub, the unread
// preamble values, the mode's unused bits) still installs every entry whole. Nothing is ever
// written outside the destination, and the run and the tool agree on what they saw.
#include "tests/faults/faults.h"
#include "tools/inspect.h"

namespace {

using namespace faults;

enum class Expect {
    installed, // the flip is invisible to the format: every entry whole, the completion box
    damaged,   // the warning box, and verify and extract say damaged
    no_data,   // the marker is gone
    renamed,   // a name: damage when it became unsafe, else every entry whole under some name
    either,    // a stamp may change or name no real time: installed whole all the same
    unseen,    // a stream bit may be unused (a block's code count above what the size needs,
               // the pad bits of the last byte): damaged or installed whole, and verify agrees
};

struct Flip {
    const char* region;
    Expect expect;
};

// The run writes to a small disk: a size copy with its high bit flipped says 2 GiB, and the
// write that fills the disk makes the entry damaged instead of decoding on to that size. The
// disk says it has room for a header's size with that bit flipped, which the space check counts.
void small_disk() {
    double_set_free_bytes(2, std::int64_t{8} << 30); // C:
    double_limit_total_writes(std::int64_t{1} << 20);
}

class BitFlips : public PlatformTest {};

TEST_F(BitFlips, EveryRegionAtItsFirstMiddleAndLastByte) {
    const SampleInstaller& s = sample_installer();
    const Flip flips[] = {
        {"stub", Expect::installed},
        {"marker", Expect::no_data},
        {"preamble values", Expect::installed},
        {"1 name", Expect::renamed},
        {"1 time", Expect::either},
        {"1 date", Expect::either},
        {"1 original size", Expect::installed}, // the size copy and the CRC-16 decide
        {"1 compressed size", Expect::damaged},
        {"1 crc", Expect::damaged},
        {"1 mode", Expect::installed},
        // A later format's bits, a folder, a depth no folder opened, a long name cut from the
        // size copy: this entry has no place.
        {"1 flags", Expect::damaged},
        {"1 depth", Expect::damaged},
        {"1 long name length", Expect::damaged},
        {"1 reserved", Expect::damaged},
        {"1 size copy", Expect::damaged},
        {"1 stream", Expect::unseen},
        {"2 name", Expect::renamed},
        {"2 compressed size", Expect::damaged},
        {"2 crc", Expect::damaged},
        {"2 size copy", Expect::damaged},
        {"2 stream", Expect::unseen},
        {"trailer", Expect::damaged}, // no longer the number of entries
    };
    RunSetup on_a_small_disk;
    on_a_small_disk.inject = small_disk;
    int stream_flips_seen = 0, stream_flips = 0;
    for (const Flip& f : flips) {
        const Region* region = nullptr;
        for (const Region& r : s.regions)
            if (std::string(r.name) == f.region) region = &r;
        ASSERT_NE(region, nullptr) << f.region;
        const std::size_t places[] = {region->begin, (region->begin + region->end) / 2,
                                      region->end - 1};
        for (std::size_t at : places) {
            for (int bit : {0, 7}) {
                SCOPED_TRACE(std::string(f.region) + " byte " + std::to_string(at) + " bit " +
                             std::to_string(bit));
                Bytes file = s.file;
                file[at] ^= std::uint8_t(1u << bit);
                RunOutcome run = run_installer_file(file, on_a_small_disk);
                expect_sound_or_damaged(
                    run, s.entries, f.expect == Expect::renamed ? Names::may_change : Names::kept);
                ToolOutcome tool = check_with_tool(file);
                switch (f.expect) {
                case Expect::installed:
                    expect_installed(run, s.entries);
                    EXPECT_EQ(tool.verify_status, exit_sound) << tool.verify_err;
                    break;
                case Expect::damaged:
                    expect_damaged(run);
                    EXPECT_EQ(tool.verify_status, exit_damaged);
                    EXPECT_EQ(tool.extract_status, exit_damaged);
                    EXPECT_FALSE(tool.verify_err.empty());
                    break;
                case Expect::no_data:
                    EXPECT_TRUE(run.no_data) << run.console;
                    EXPECT_EQ(tool.verify_status, exit_damaged);
                    break;
                case Expect::renamed:
                    if (run.warning) {
                        EXPECT_EQ(tool.verify_status, exit_damaged);
                    } else {
                        EXPECT_TRUE(run.completion) << run.console;
                    }
                    break;
                case Expect::either:
                    expect_installed(run, s.entries);
                    break;
                case Expect::unseen:
                    ++stream_flips;
                    if (run.warning) {
                        ++stream_flips_seen;
                        EXPECT_EQ(tool.verify_status, exit_damaged);
                    } else {
                        expect_installed(run, s.entries);
                        EXPECT_EQ(tool.verify_status, exit_sound) << tool.verify_err;
                    }
                    break;
                }
                // Whatever extract wrote is whole, under any name it was given.
                for (const auto& [name, bytes] : tool.extracted) {
                    bool whole = false;
                    for (const TestEntry& e : s.entries) whole |= bytes == as_string(e.data);
                    EXPECT_TRUE(whole) << "extract left a damaged " << name;
                }
            }
        }
    }
    // Most stream bits carry data: the flips that go unseen are the exception.
    EXPECT_GT(stream_flips_seen, stream_flips / 2);
}

} // namespace
