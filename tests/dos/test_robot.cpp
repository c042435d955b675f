// The DOS harness itself, on a tiny program of its own (programs/probe.S: reads three keys,
// shows their words on row 1, stamps a file): the robot must answer the script in order, agree
// with itself between peeking and reading, show the screen that waited for each key, end a
// spent script with Esc, hold a key back from peeks without losing it, see the date call, and
// the BIOS-buffer path must deliver the same keys.
#include <gtest/gtest.h>

#include "tests/dos/dosbox_session.h"
#include "tests/support/test_support.h"

namespace {

std::string row_text(const Bytes& grid, int y, int width) {
    std::string s;
    for (int x = 0; x < width && grid.size() >= 4000; ++x) s += char(grid[(y * 80 + x) * 2]);
    return s;
}

} // namespace

TEST(DosRobot, AnswersKeysShowsScreensAndSeesTheDateCall) {
    if (dosbox_path().empty()) GTEST_SKIP() << "dosbox is not installed (apt-get install dosbox)";
    ASSERT_TRUE(dos_programs_built());
    const DoubleKey enter{13, 0x1C}, left{0, 0x4B}, x{'x', 0x2D};
    struct Case {
        const char* what;
        std::string machine;
        bool bios_buffer;
        std::vector<DoubleKey> keys;
        std::string row; // what the probe shows for the three keys it reads
    };
    const Case cases[] = {
        {"robot", "svga_s3", false, {enter, left, x}, "1C0D 4B00 2D78 "},
        {"spent script", "svga_s3", false, {enter}, "1C0D 011B 011B "},
        {"held back from peeks",
         "svga_s3",
         false,
         {enter, {0xFF, 0xFF}, {5, 0}, left, x},
         "1C0D 4B00 2D78 "},
        {"BIOS buffer", "svga_s3", true, {enter, left, x}, "1C0D 4B00 2D78 "},
        {"monochrome", "hercules", false, {enter, left, x}, "1C0D 4B00 2D78 "},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        TempDir dir;
        DosSession session;
        session.machine = c.machine;
        session.drives = {{'c', dir / "c", ""}};
        session.keys = c.keys;
        session.program = "Y:\\PROBE.COM";
        session.timeout_seconds = 30;
        write_host_file(dir / "c/README", "");
        write_host_file(dir / "robot/PROBE.COM",
                        read_host_file(std::string(SFX_DOS_PROGRAMS) + "/PROBE.COM"));
        DosOutcome out = run_in_dosbox(session, dir.path);
        ASSERT_TRUE(out.finished) << out.log;
        EXPECT_EQ(row_text(out.after, 0, 15), c.row);
        ASSERT_EQ(out.screens.size(), 3u);
        // Each screen shows the keys read before it, not the one it waits for.
        EXPECT_EQ(row_text(out.screens[1], 0, 5), c.row.substr(0, 5));
        EXPECT_EQ(row_text(out.screens[2], 0, 10), c.row.substr(0, 10));
        ASSERT_EQ(out.stamps.size(), 1u);
        EXPECT_EQ(out.stamps[0].time, 0x1234);
        EXPECT_EQ(out.stamps[0].date, 0x5678);
        EXPECT_EQ(out.stamps[0].path, "Y:\\PROBE.TXT");
        ASSERT_EQ(out.state.size(), 6u);
        EXPECT_EQ(out.state[4], c.machine == "hercules" ? 7 : 3) << "video mode";
        EXPECT_EQ(out.state[5], 7) << "exit code";
    }
}
