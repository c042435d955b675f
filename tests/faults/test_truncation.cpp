// An installer cut short at every region of its layout: the run never shows the completion box
// over an entry it did not write whole, and the companion tool calls the file damaged.
#include "tests/faults/faults.h"
#include "tools/inspect.h"

namespace {

using namespace faults;

enum class Expect { no_data, damaged };

struct Cut {
    const char* where;
    const char* region;  // the file is kept up to this region's start...
    std::ptrdiff_t into; // ...and this many bytes from there (negative: fewer)
    Expect expect;
};

class Truncation : public PlatformTest {};

TEST_F(Truncation, AtEveryRegionTheRunReportsDamageOrNoData) {
    const SampleInstaller& s = sample_installer();
    const Cut cuts[] = {
        {"inside the stub", "stub", 500, Expect::no_data},
        {"inside the marker", "marker", 3, Expect::no_data},
        {"in the preamble's values", "preamble values", 2, Expect::damaged},
        {"before the first header", "1 name", 0, Expect::damaged},
        {"inside the first header", "1 compressed size", 2, Expect::damaged},
        {"after the first header", "1 size copy", 0, Expect::damaged},
        {"inside the size copy", "1 size copy", 2, Expect::damaged},
        {"inside the first stream", "1 stream", 1000, Expect::damaged},
        {"at the end of the first entry", "2 name", 0, Expect::damaged},
        {"inside the second header", "2 crc", 1, Expect::damaged},
        {"inside the second stream", "2 stream", 100, Expect::damaged},
        {"one byte before the second stream's end", "trailer", -1, Expect::damaged},
        {"without the trailer", "trailer", 0, Expect::damaged},
        {"inside the trailer", "trailer", 1, Expect::damaged},
    };
    for (const Cut& c : cuts) {
        SCOPED_TRACE(c.where);
        const std::size_t keep = std::size_t(std::ptrdiff_t(s.at(c.region)) + c.into);
        Bytes file(s.file.begin(), s.file.begin() + std::ptrdiff_t(keep));
        RunOutcome run = run_installer_file(file);
        expect_sound_or_damaged(run, s.entries);
        if (c.expect == Expect::no_data) {
            EXPECT_TRUE(run.no_data) << run.console;
            EXPECT_TRUE(run.files.empty());
        } else {
            expect_damaged(run);
        }
        // Entries before the cut are still installed whole; a cut right at the end of the
        // first leaves its last two bytes in the count's place, so its data block reaches
        // into them and the first entry is a cut one to every mode.
        if (keep >= s.at("2 name") + 2) {
            EXPECT_EQ(run.files["FIRST.TXT"], as_string(s.entries[0].data));
        }

        ToolOutcome tool = check_with_tool(file);
        EXPECT_EQ(tool.verify_status, exit_damaged);
        EXPECT_EQ(tool.extract_status, exit_damaged);
        EXPECT_FALSE(tool.verify_err.empty());
        EXPECT_FALSE(tool.extract_err.empty());
        for (const auto& [name, bytes] : tool.extracted) {
            const TestEntry& e = name == "FIRST.TXT" ? s.entries[0] : s.entries[1];
            EXPECT_EQ(bytes, as_string(e.data)) << "extract left a damaged " << name;
        }
    }
}

// Three small entries, so that every cut can be tried: headers, size copies and streams of a
// few bytes each, and the count behind them.
Bytes three_small_entries() {
    std::vector<TestEntry> entries = {
        {"A.TXT", Bytes{'a', 'b', 'c'}}, {"B.TXT", Bytes(40, 'x')}, {"C.TXT", Bytes{}}};
    return make_installer(fake_stub(64), entries);
}

TEST_F(Truncation, NoCutOfASmallInstallerEndsAsComplete) {
    // A cut two bytes into a header leaves two bytes where the count would be: only the whole
    // file may end under the completion box, and the tool agrees on every cut.
    const Bytes whole = three_small_entries();
    ASSERT_LT(whole.size(), 300u);
    for (std::size_t keep = 0; keep < whole.size(); ++keep) {
        SCOPED_TRACE("cut after " + std::to_string(keep) + " of " + std::to_string(whole.size()));
        Bytes file(whole.begin(), whole.begin() + std::ptrdiff_t(keep));
        RunOutcome run = run_installer_file(file);
        EXPECT_FALSE(run.completion) << run.console;
        EXPECT_TRUE(run.stray.empty());
        if (!run.no_data) expect_damaged(run);
        ToolOutcome tool = check_with_tool(file);
        EXPECT_EQ(tool.verify_status, exit_damaged) << tool.verify_err;
        EXPECT_EQ(tool.extract_status, exit_damaged) << tool.extract_err;
    }
    RunOutcome run = run_installer_file(whole);
    EXPECT_TRUE(run.completion) << run.console;
    EXPECT_EQ(run.files.size(), 3u);
}

TEST_F(Truncation, TheWholeFileInstallsEverything) {
    // The reference for the cuts above: the same file uncut is sound to the run and the tool.
    const SampleInstaller& s = sample_installer();
    expect_installed(run_installer_file(s.file), s.entries);
    ToolOutcome tool = check_with_tool(s.file);
    EXPECT_EQ(tool.verify_status, exit_sound) << tool.verify_err;
    EXPECT_EQ(tool.extract_status, exit_sound) << tool.extract_err;
    EXPECT_EQ(tool.extracted.size(), 2u);
}

} // namespace
