// sfxkit preview: the tool's pictures of the screens held against what the stub draws on the
// double's video memory, the ANSI reader, the PNG and the terminal frame.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <map>
#include <unistd.h>

#include "installer/run.h"
#include "payload/settings.h"
#include "platform/double/test_double.h"
#include "platform/pc.h"
#include "tests/support/settings_screens.h"
#include "tests/tools/installer_fixtures.h"
#include "textui/images.h"
#include "tools/ansi_art.h"
#include "tools/preview.h"
#include "tools/stub_settings.h"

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
    std::memcpy(stub.cells, pc_text_memory(), pc_screen_bytes);
    preview_from_settings(stub_settings_read(settings_block), PreviewScreen::main, &tool);
    EXPECT_EQ(first_difference(tool, stub), -1) << "title text included";
    show_settings_title_image();
    std::memcpy(stub.cells, pc_text_memory(), pc_screen_bytes);
    preview_from_settings(stub_settings_read(settings_block), PreviewScreen::title, &tool);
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
    preview_from_settings(stub_settings_read(settings_block), PreviewScreen::main, &image);
    std::string png = dir / "MAIN.PNG";
    ASSERT_EQ(write_preview_png(image, png), "");
    Bytes bytes = read_file_bytes(png);
    ASSERT_GT(bytes.size(), 24u);
    EXPECT_EQ(std::memcmp(bytes.data(), "\x89PNG\r\n\x1a\n", 8), 0);
    EXPECT_EQ(std::memcmp(bytes.data() + 12, "IHDR", 4), 0);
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
        preview_from_settings(stub_settings_read(settings_block), which, &expected);
        EXPECT_EQ(first_difference(from_file, expected), -1);
    }
    std::string bin = dir / "LOGO.BIN";
    const auto title_cells = settings_title_cells(settings_block);
    write_file_bytes(bin, Bytes(title_cells.begin(), title_cells.end()));
    ASSERT_EQ(load_preview(bin, PreviewScreen::main, &from_file), "");
    preview_from_settings(stub_settings_read(settings_block), PreviewScreen::title, &expected);
    EXPECT_EQ(first_difference(from_file, expected), -1);
    std::string ans = dir / "ART.ANS";
    write_host_file(ans, "\x1b[1;33mHi");
    ASSERT_EQ(load_preview(ans, PreviewScreen::title, &from_file), "");
    EXPECT_EQ(attr_at(from_file, 2, 1), 0x0E);
    std::string odd = dir / "ODD.BIN";
    write_host_file(odd, std::string(3999, 'x'));
    EXPECT_NE(load_preview(odd, PreviewScreen::title, &from_file).find("neither"),
              std::string::npos);
    EXPECT_NE(load_preview(dir / "NONE.BIN", PreviewScreen::title, &from_file), "");
}

TEST_F(PreviewTest, TheTerminalFrameShowsTheScreenInUtf8) {
    setenv("LANG", "C.UTF-8", 1);
    unsetenv("LC_ALL");
    unsetenv("LC_CTYPE");
    PreviewImage image;
    preview_from_settings(stub_settings_read(settings_block), PreviewScreen::main, &image);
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
    EXPECT_EQ(written.rfind("\x1b[?7l", 0), 0u);
    EXPECT_TRUE(contains(written, frame));
}

std::string row_of(const PreviewImage& p, int y) {
    std::string row;
    for (int x = 0; x < pc_columns; ++x) row += char(p.cells[((y - 1) * pc_columns + x) * 2]);
    return row;
}

// The grid the run shows at each key wait, by the number of keys read before it.
struct KeyWaits {
    std::map<std::size_t, PreviewImage> at;
    static void take(std::size_t keys_read, void* context) {
        auto* waits = static_cast<KeyWaits*>(context);
        std::memcpy(waits->at[keys_read].cells, double_colour_memory(), pc_screen_bytes);
    }
};

// The field, the overwrite question, the completion box and the damage warning (with a contact
// and without) are cell for cell what the run shows at its key waits for the same installer.
TEST_F(PreviewTest, TheRunsScreensAsTheRunShowsThem) {
    unsigned char shipped[settings_block_bytes];
    std::memcpy(shipped, settings_block, sizeof shipped);
    const DoubleKey any_key{'x', 0x2D}, yes{'y', 0x15};
    struct Case {
        const char* what;
        bool damaged, contact;
        std::vector<std::pair<std::size_t, PreviewScreen>> waits;
    } cases[] = {
        {"sound",
         false,
         true,
         {{1, PreviewScreen::field}, {2, PreviewScreen::overwrite}, {3, PreviewScreen::complete}}},
        {"damaged", true, true, {{3, PreviewScreen::damaged}}},
        {"damaged, no contact", true, false, {{3, PreviewScreen::damaged}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        platform_reset();
        std::memcpy(settings_block, shipped, sizeof shipped);
        settings_block[settings_overwrite_at] = 0; // ask about the file already there
        if (!c.contact) *setting_text(SettingsText::contact) = 0;
        Bytes stub = fake_stub(3000);
        stub.insert(stub.end(), settings_block, settings_block + settings_block_bytes);
        TestEntry first{"FIRST.TXT", Bytes(20000, 'f')};
        TestEntry last{"LAST.BIN", Bytes(3000, 'l')};
        if (c.damaged) last.crc = 0x1234;
        std::string installer = dir / "SETUP.EXE";
        write_file_bytes(installer, make_installer(stub, {first, last}));
        write_host_file(double_host_path(2, "SFXDEMO\\FIRST.TXT"), "old");
        for (DoubleKey k : {double_key_enter, double_key_enter, yes, any_key}) double_push_key(k);
        KeyWaits waits;
        double_watch_key_waits(KeyWaits::take, &waits);
        double_set_program_path(installer.c_str());
        run_installer(installer.c_str());
        double_watch_key_waits(nullptr, nullptr);
        for (const auto& [keys_read, which] : c.waits) {
            SCOPED_TRACE(preview_screen_names[int(which)]);
            ASSERT_EQ(waits.at.count(keys_read), 1u);
            PreviewImage tool;
            ASSERT_EQ(load_preview(installer, which, &tool), "");
            EXPECT_EQ(first_difference(tool, waits.at[keys_read]), -1);
        }
    }
    std::memcpy(settings_block, shipped, sizeof shipped);
}

// The panel has no key wait: the tool's shows the first entry under way, named and counted as
// the payload says; a stub without payload shows a stand-in, and a picture has no panel.
TEST_F(PreviewTest, TheProgressPanelNamesTheFirstEntry) {
    Bytes stub = fake_stub(3000);
    stub.insert(stub.end(), settings_block, settings_block + settings_block_bytes);
    std::string installer = dir / "SETUP.EXE", bare = dir / "STUB.EXE";
    write_file_bytes(installer, make_installer(stub, three_entries()));
    write_file_bytes(bare, stub);
    const struct {
        std::string path, name, count;
    } cases[] = {{installer, three_entries()[0].name, "3"}, {bare, "README.TXT", "1"}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.path);
        PreviewImage p;
        ASSERT_EQ(load_preview(c.path, PreviewScreen::progress, &p), "");
        EXPECT_EQ(row_of(p, 9).substr(29, 12), (c.name + "            ").substr(0, 12));
        EXPECT_EQ(row_of(p, 12).substr(29, 1), "1");
        EXPECT_EQ(row_of(p, 13).substr(29, c.count.size() + 1), c.count + " ");
        EXPECT_EQ(row_of(p, 12).substr(44, 10), "Extracting");
    }
    std::string bin = dir / "LOGO.BIN";
    write_file_bytes(bin, Bytes(pc_screen_bytes, 0x41));
    PreviewImage p;
    EXPECT_NE(load_preview(bin, PreviewScreen::field, &p).find("the field screen is drawn from"),
              std::string::npos);
}

TEST_F(PreviewTest, TheCommandWritesAPngOrSaysWhy) {
    std::string png = dir / "T.PNG";
    Outcome o =
        run_command(run_preview, PreviewOptions{"/nonexistent.ans", false, false, png, 1, ""});
    EXPECT_EQ(o.status, exit_damaged);
    EXPECT_TRUE(contains(o.err, "cannot be opened")) << o.err;
    std::string ans = dir / "ART.ANS";
    write_host_file(ans, "hello");
    o = run_command(run_preview, PreviewOptions{ans, false, false, png, 1, ""});
    EXPECT_EQ(o.status, exit_sound) << o.err;
    EXPECT_EQ(be32(read_file_bytes(png), 16), 640u);
    o = run_command(run_preview, PreviewOptions{ans, false, false, png, 1, "bogus"});
    EXPECT_EQ(o.status, exit_damaged);
    EXPECT_TRUE(contains(o.err, "no screen is called bogus")) << o.err;
}

} // namespace
