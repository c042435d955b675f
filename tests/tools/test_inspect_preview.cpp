// sfxkit preview: the tool's pictures of the screens held against what the stub draws on the
// double's video memory, the ANSI reader, the PNG and the terminal frame.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <unistd.h>

#include "payload/settings.h"
#include "platform/pc.h"
#include "tests/support/settings_screens.h"
#include "tests/tools/installer_fixtures.h"
#include "textui/images.h"
#include "tools/ansi_art.h"
#include "tools/preview.h"

namespace {

// Draws the main screen and the title screen twice, once into the emulated text memory and once
// through the preview tool, and requires the same cells from both. The other tests load ANSI art,
// an installer, a raw screen and unusable files, or turn a picture into a PNG or a terminal frame.
// A PreviewImage, with a character byte and an attribute byte per cell, is what the loaders fill
// and the writers read. Files that a test creates go into the fixture's temporary directory.
class PreviewTest : public PlatformTest {
  protected:
    TempDir dir;
};

// Cell number of the first difference, or -1.
int first_difference(const PreviewImage& a, const PreviewImage& b) {
    // Goes byte by byte, so a wrong colour counts as much as a wrong character. Halving the byte
    // index gives the cell: byte 161 is the attribute of cell 80, the first cell of the second
    // row.
    for (int i = 0; i < pc_screen_bytes; ++i)
        if (a.cells[i] != b.cells[i]) return i / 2;
    return -1;
}

TEST_F(PreviewTest, BothScreensOfTheSettingsAsTheStubDrawsThem) {
    draw_settings_main_screen();
    PreviewImage stub, tool;
    // The copy has to be taken before the title image is shown, because both screens are drawn
    // into the same text memory.
    std::memcpy(stub.cells, pc_text_memory(), pc_screen_bytes);
    preview_from_settings(settings_block, PreviewScreen::main, &tool);
    EXPECT_EQ(first_difference(tool, stub), -1) << "title text included";
    show_settings_title_image();
    std::memcpy(stub.cells, pc_text_memory(), pc_screen_bytes);
    preview_from_settings(settings_block, PreviewScreen::title, &tool);
    EXPECT_EQ(first_difference(tool, stub), -1);
}

// An .ANS source, through the same reading of the art as build (whose cases are in the
// AnsiArt tests): the same cells for colours, moves, ends and cut sequences.
TEST_F(PreviewTest, AnsiArtReadsAsBuildReadsIt) {
    // The 80 dots after "three" run past the right edge, and 25 line feeds run past the last of
    // the 25 rows. The literal with \x1a is split because a hex escape swallows every hex digit
    // after it, and b is one.
    const std::string arts[] = {
        "AB",
        "\x1b[1;31mX\x1b[5;44;33m*\x1b[1;36m\x1b[22mc\x1b[0;7mi\x1b[mY",
        "\x1b[5;10HZ\x1b[;HZ\x1b[3B\x1b[4CQ\x1b[2A\x1b[2DR\x1b[s\x1b[9;9Hx\x1b[uS",
        "one\r\ntwo\nthree" + std::string(80, '.') + "W\x1b[41mab\x1b[2D\x1b[K",
        "garbage\x1b[2JG\xDB\xB1",
        "a\x1a"
        "b",
        "a\x1b[1;3",
        std::string(25, '\n') + "lost",
    };
    for (std::size_t i = 0; i < std::size(arts); ++i) {
        SCOPED_TRACE(testing::Message() << "art " << i);
        const std::string& text = arts[i];
        PreviewImage p;
        write_host_file(dir / "ART.ANS", text);
        ASSERT_EQ(load_preview(dir / "ART.ANS", PreviewScreen::title, &p), "");
        // The expected cells come from the converter itself, so this test proves that load_preview
        // agrees with it, not that a given sequence is read correctly.
        RawScreen expected = ansi_art_to_screen(Bytes(text.begin(), text.end()));
        EXPECT_EQ(Bytes(p.cells, p.cells + pc_screen_bytes),
                  Bytes(expected.begin(), expected.end()));
    }
}

std::uint32_t be32(const Bytes& b, std::size_t at) {
    // The first byte is widened before its shift because a plain byte becomes a signed int, which
    // a value of 0x80 or more would overflow at 24 bits. Bytes 00 00 02 80 give 2 * 256 + 128 =
    // 640.
    return (std::uint32_t(b[at]) << 24) | (b[at + 1] << 16) | (b[at + 2] << 8) | b[at + 3];
}

TEST_F(PreviewTest, PngIsTheScreenAt8x16) {
    PreviewImage image;
    preview_from_settings(settings_block, PreviewScreen::main, &image);
    std::string png = dir / "MAIN.PNG";
    ASSERT_EQ(write_preview_png(image, png), "");
    Bytes bytes = read_file_bytes(png);
    // Must stop the test on a short file, since the checks below read at fixed offsets up to byte
    // 23: signature at 0, chunk type at 12, width at 16, height at 20.
    ASSERT_GT(bytes.size(), 24u);
    EXPECT_EQ(std::memcmp(bytes.data(), "\x89PNG\r\n\x1a\n", 8), 0);
    EXPECT_EQ(std::memcmp(bytes.data() + 12, "IHDR", 4), 0);
    // 80 columns of 8 pixels make 640, and 25 rows of 16 make 400.
    EXPECT_EQ(be32(bytes, 16), 640u);
    EXPECT_EQ(be32(bytes, 20), 400u);
    EXPECT_NE(write_preview_png(image, dir / "NO/SUCH/DIR.PNG"), "");
}

std::uint8_t attr_at(const PreviewImage& p, int x, int y) {
    // x and y count from 1, as in ANSI cursor moves. Column 2 of row 1 is cell 1, so its attribute
    // is byte 3.
    return p.cells[((y - 1) * 80 + (x - 1)) * 2 + 1];
}

TEST_F(PreviewTest, SourcesAreToldApartByContentThenName) {
    // An installer: a stub holding the settings block, then a payload.
    Bytes stub = fake_stub(3000);
    stub.insert(stub.end(), settings_block, settings_block + settings_block_bytes);
    std::string installer = dir / "SETUP.EXE";
    write_file_bytes(installer, make_installer(stub, three_entries()));
    PreviewImage from_file, expected;
    for (PreviewScreen which : {PreviewScreen::title, PreviewScreen::main}) {
        ASSERT_EQ(load_preview(installer, which, &from_file), "");
        preview_from_settings(settings_block, which, &expected);
        EXPECT_EQ(first_difference(from_file, expected), -1);
    }
    std::string bin = dir / "LOGO.BIN";
    // A raw screen holds a single picture, so asking for the main screen below must still return
    // this title image.
    write_file_bytes(bin, Bytes(settings_title_image(settings_block),
                                settings_title_image(settings_block) + pc_screen_bytes));
    ASSERT_EQ(load_preview(bin, PreviewScreen::main, &from_file), "");
    preview_from_settings(settings_block, PreviewScreen::title, &expected);
    EXPECT_EQ(first_difference(from_file, expected), -1);
    std::string ans = dir / "ART.ANS";
    write_host_file(ans, "\x1b[1;33mHi");
    ASSERT_EQ(load_preview(ans, PreviewScreen::title, &from_file), "");
    // Colour 33 is yellow, which is 6 in a PC attribute, and bold adds the intensity bit 8, giving
    // 0x0E. Column 2 is the i, so the colour must also last beyond the first character.
    EXPECT_EQ(attr_at(from_file, 2, 1), 0x0E);
    std::string odd = dir / "ODD.BIN";
    // One byte short of the 4000 that 80 by 25 cells need, so it cannot pass as a raw screen.
    write_host_file(odd, std::string(3999, 'x'));
    EXPECT_NE(load_preview(odd, PreviewScreen::title, &from_file).find("neither"),
              std::string::npos);
    EXPECT_NE(load_preview(dir / "NONE.BIN", PreviewScreen::title, &from_file), "");
}

TEST_F(PreviewTest, TheTerminalFrameShowsTheScreenInUtf8) {
    setenv("LANG", "C.UTF-8", 1);
    // LC_ALL and LC_CTYPE both take precedence over LANG, so either one left over from the
    // caller's environment could override the UTF-8 locale.
    unsetenv("LC_ALL");
    unsetenv("LC_CTYPE");
    PreviewImage image;
    preview_from_settings(settings_block, PreviewScreen::main, &image);
    std::string frame = preview_terminal_frame(image);
    EXPECT_TRUE(contains(frame, "Installation Program"));
    EXPECT_TRUE(contains(frame, "\xE2\x96\x92")) << "0xB1 as the medium shade U+2592";
    // Not a terminal: the frame is written with autowrap off around it.
    std::string path = dir / "FRAME.TXT";
    int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    ASSERT_GE(fd, 0);
    EXPECT_EQ(show_preview(image, fd), "");
    close(fd);
    std::string written = read_host_file(path);
    // Searching backwards from position 0 can match only there, which makes this a test for a
    // prefix.
    EXPECT_EQ(written.rfind("\x1b[?7l", 0), 0u);
    EXPECT_TRUE(contains(written, frame));
}

TEST_F(PreviewTest, TheCommandWritesAPngOrSaysWhy) {
    std::string png = dir / "T.PNG";
    Outcome o = run_command(run_preview, PreviewOptions{"/nonexistent.ans", false, false, png});
    EXPECT_EQ(o.status, exit_damaged);
    EXPECT_TRUE(contains(o.err, "cannot be opened")) << o.err;
    std::string ans = dir / "ART.ANS";
    write_host_file(ans, "hello");
    o = run_command(run_preview, PreviewOptions{ans, false, false, png});
    EXPECT_EQ(o.status, exit_sound) << o.err;
    // Offset 16 holds the PNG's width, so the output must be a real picture header and not just an
    // existing file.
    EXPECT_EQ(be32(read_file_bytes(png), 16), 640u);
}

} // namespace
