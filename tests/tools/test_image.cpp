// sfxkit image and the screens around it: ANSI art written and read back, the shipped screens as
// the stub shows them, the panel check of a main-screen image, and the PNG preview's blink.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <string>

#include "assets/shipped_screens.h"
#include "payload/settings.h"
#include "platform/pc.h"
#include "tests/support/settings_screens.h"
#include "tests/tools/build_fixtures.h"
#include "tests/tools/installer_fixtures.h"
#include "textui/images.h"
#include "tools/ansi_art.h"
#include "tools/image_command.h"
#include "tools/preview.h"
#include "tools/settings_choices.h"

namespace {

// gtest builds a new fixture for each test, so each one has its own directory. The check for
// leftover files in FailuresSayWhyAndWriteNothing depends on that.
class ImageTest : public PlatformTest {
  protected:
    TempDir dir;
};

// The same cells that empty art reads as: spaces in light grey on black. Tests put their own cells
// on top, so what they leave alone is a blank the writer may leave out at the end of a row.
RawScreen blank_screen() {
    RawScreen s;
    for (std::size_t i = 0; i < s.size(); i += 2) {
        s[i] = ' ';
        s[i + 1] = 0x07;
    }
    return s;
}

// Returns a copy of the cells, so a test can change some without touching the shipped bytes. The
// source must hold a full screen, as the copy takes its size from the result.
RawScreen shipped(bool main) {
    ShippedScreen s = main ? shipped_main_screen() : shipped_title_screen();
    RawScreen out;
    std::memcpy(out.data(), s.bytes, out.size());
    return out;
}

// Cells are 1-based and not checked: (80,25) goes to bytes 3998 and 3999, the last two of the
// screen, and one column more would write past the end.
void put(RawScreen& s, int x, int y, std::uint8_t character, std::uint8_t attribute) {
    s[std::size_t(2 * ((y - 1) * 80 + (x - 1)))] = character;
    s[std::size_t(2 * ((y - 1) * 80 + (x - 1)) + 1)] = attribute;
}

RawScreen read_back(const RawScreen& screen) {
    return ansi_art_to_screen(screen_to_ansi_art(screen));
}

// "(x,y)" of the first cell where two screens differ, or "none".
std::string first_difference(const std::uint8_t* a, const std::uint8_t* b) {
    // Both pointers need 4000 readable bytes. Two bytes make a cell and 160 a row, so a difference
    // at byte 161, an attribute, gives 161 / 2 % 80 + 1 = 1 and 161 / 160 + 1 = 2, that is (1,2).
    for (int i = 0; i < 4000; ++i)
        if (a[i] != b[i])
            return "(" + std::to_string(i / 2 % 80 + 1) + "," + std::to_string(i / 160 + 1) + ")";
    return "none";
}

// Every screen the writer can meet comes back cell for cell, also when the art it gives is
// read, written and read again.
TEST(AnsiArtWriter, ScreensComeBackCellForCell) {
    RawScreen every_attribute = blank_screen();
    for (int i = 0; i < 2000; ++i) {
        // Runs through the 224 characters from 20h to FFh again and again; the lower control codes
        // have cases of their own below.
        const std::uint8_t c = std::uint8_t(0x20 + i % 0xE0);
        every_attribute[std::size_t(2 * i)] = c;
        // 7 is odd, so i * 7 cut to a byte takes all 256 values in each run of 256 cells, and 2000
        // cells are more than enough. Cell 37 gives 259, which is 03h.
        every_attribute[std::size_t(2 * i + 1)] = std::uint8_t(i * 7);
    }
    RawScreen full_rows = blank_screen();
    // A character in column 80 takes the cursor to the end of its row. The writer must get from
    // there over the empty row without gaining or losing one.
    for (int y = 1; y <= 25; y += 2) put(full_rows, 80, y, '|', 0x07);
    RawScreen trailing = blank_screen();
    put(trailing, 3, 1, 'a', 0x07);
    put(trailing, 79, 2, ' ', 0x70); // a coloured blank is no blank the row may end on
    // The very last cell must be written without losing or moving what is above it. Its attribute
    // also has the blink bit set.
    put(trailing, 80, 25, 'z', 0x8C);
    RawScreen escapes = blank_screen();
    // These four cells spell the sequence that clears the screen. Written out as bare bytes they
    // would be obeyed instead of shown, so the writer has to keep the escape character apart from
    // the bracket.
    put(escapes, 1, 1, 0x1B, 0x07);
    put(escapes, 2, 1, '[', 0x07);
    put(escapes, 3, 1, '2', 0x07);
    put(escapes, 4, 1, 'J', 0x07);
    put(escapes, 80, 3, 0x1B, 0x07); // its '[' starts the next row
    put(escapes, 1, 4, '[', 0x07);
    RawScreen low_glyphs = blank_screen();
    // Tab, line feed, carriage return and 1Ah are missing on purpose: art cannot hold them, and
    // CellsArtCannotHoldAreNamed covers them.
    const std::uint8_t glyphs[] = {0x00, 0x01, 0x07, 0x08, 0x0B, 0x0C, 0x0E, 0x1B, 0x1F, 0x7F};
    for (std::size_t i = 0; i < std::size(glyphs); ++i)
        put(low_glyphs, int(i) + 1, 5, glyphs[i], 0x4E);
    struct Case {
        const char* what;
        RawScreen screen;
    };
    const Case cases[] = {
        {"blank", blank_screen()},
        {"every attribute, blink included, and every glyph from 0x20", every_attribute},
        {"full rows between empty ones", full_rows},
        {"trailing blanks and the last cell", trailing},
        {"escape characters before '['", escapes},
        {"control glyphs art can carry", low_glyphs},
        {"the shipped title image", shipped(false)},
        {"the shipped main screen", shipped(true)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Coming back unchanged is only promised for screens without unwritable cells, so this is
        // checked before the round trip.
        EXPECT_EQ(ansi_unwritable_cells(c.screen), "");
        const RawScreen once = read_back(c.screen);
        EXPECT_EQ(first_difference(once.data(), c.screen.data()), "none");
        // The art made from the screen read back must match byte for byte, so converting again and
        // again does not make the files drift.
        EXPECT_EQ(screen_to_ansi_art(once), screen_to_ansi_art(c.screen));
    }
}

TEST(AnsiArtWriter, ArtEndsWithASauceRecordOf80x25WithoutIceColours) {
    const std::vector<std::uint8_t> art = screen_to_ansi_art(shipped(false));
    // The 1Ah and the 128-byte record take 129 bytes. Without this check the pointer below could
    // lie before the start of a short result.
    ASSERT_GT(art.size(), 129u);
    const std::uint8_t* sauce = art.data() + art.size() - 128;
    EXPECT_EQ(art[art.size() - 129], 0x1A);
    EXPECT_EQ(std::memcmp(sauce, "SAUCE00", 7), 0);
    EXPECT_EQ(sauce[94], 1); // character art
    EXPECT_EQ(sauce[95], 1); // ANSi
    // The record's numbers are little-endian: a width of 80 is stored as 50h, 00h.
    EXPECT_EQ(sauce[96] | sauce[97] << 8, 80);
    EXPECT_EQ(sauce[98] | sauce[99] << 8, 25);
    EXPECT_EQ(sauce[105] & 1, 0) << "bit 7 blinks in the installer";
    // The size in the record counts the art alone, so the 1Ah and the record itself are taken off:
    // 128 + 1 = 129 bytes.
    const std::uint32_t size = sauce[90] | sauce[91] << 8 | sauce[92] << 16 | sauce[93] << 24;
    EXPECT_EQ(size, art.size() - 129);
}

TEST(AnsiArtWriter, CellsArtCannotHoldAreNamed) {
    struct Case {
        std::uint8_t character;
        int x, y;
    };
    // Each of these bytes acts on the reader instead of showing a glyph. They sit in the four
    // corners, so both ends of a row and the first and last rows are tried.
    const Case cases[] = {{'\t', 1, 1}, {'\n', 80, 1}, {'\r', 1, 25}, {0x1A, 80, 25}};
    RawScreen all = blank_screen();
    for (const Case& c : cases) {
        RawScreen one = blank_screen();
        put(one, c.x, c.y, c.character, 0x07);
        // The same cell also goes on a shared screen, which after the loop holds all four and
        // shows how a list of cells is joined, row by row.
        put(all, c.x, c.y, c.character, 0x07);
        EXPECT_EQ(ansi_unwritable_cells(one),
                  "(" + std::to_string(c.x) + "," + std::to_string(c.y) + ")");
    }
    EXPECT_EQ(ansi_unwritable_cells(all), "(1,1), (80,1), (1,25), (80,25)");
}

// ANS -> BIN -> ANS -> BIN through the command, from art as an editor writes it.
TEST_F(ImageTest, ArtConvertsToRawAndBackWithEqualCells) {
    // The blocks fill columns 70 to 72, so "bright b" ends at column 80 and "ack" wraps to row 11,
    // still on the bright background. The 80 equals signs fill a whole row, and the text after
    // them has to start the next one.
    const std::string art = "\x1b[2J\x1b[1;33;44mTitle\x1b[0m\r\n\r\n\x1b[5;31mblinks\x1b[25m"
                            "\x1b[10;70H\xDB\xDB\xB1\x1b[104mbright back\r\n" +
                            std::string(80, '=') + "after a full row";
    write_host_file(dir / "IN.ANS", art);
    const struct {
        // Each output is the source of the step after it, so the order of the steps is fixed.
        std::string source, output;
    } steps[] = {{"IN.ANS", "ONE.BIN"}, {"ONE.BIN", "TWO.ANS"}, {"TWO.ANS", "THREE.BIN"}};
    for (const auto& s : steps) {
        // Of the flags, the first takes the shipped screens instead of a source, the third picks
        // the main screen over the title image, and the last one, after the output, silences the
        // "wrote" line.
        Outcome o = run_command(
            run_image, ImageOptions{dir / s.source, false, false, false, dir / s.output, false});
        // Stops the test on failure, since the next step would have no file to read.
        ASSERT_EQ(o.status, exit_sound) << o.err;
        // The last letter of the output tells the kind: S for .ANS, N for .BIN.
        EXPECT_EQ(o.out, "wrote " + (dir / s.output) + " (the title image, " +
                             (s.output.back() == 'S' ? "ANSI art" : "4000 raw bytes") + ")\n");
    }
    const Bytes one = read_file_bytes(dir / "ONE.BIN"), three = read_file_bytes(dir / "THREE.BIN");
    // The comparisons below read 4000 bytes through a bare pointer, so the size is checked first.
    ASSERT_EQ(one.size(), 4000u);
    EXPECT_EQ(first_difference(one.data(), three.data()), "none");
    // The command must give the same cells as reading the art directly; otherwise both .BIN files
    // could agree and still be wrong.
    const RawScreen direct = ansi_art_to_screen(Bytes(art.begin(), art.end()));
    EXPECT_EQ(first_difference(one.data(), direct.data()), "none");
}

// What the stub shows on the double: its title image copied, its main image decoded and the
// title text put over row 1.
TEST_F(ImageTest, ShippedScreensWrittenOutAreWhatTheStubShows) {
    // The first letter picks the screen, T for the title image and M for the main one; the third,
    // B or A, tells how the file is read below.
    for (const char* name : {"T.BIN", "T.ANS", "M.BIN", "M.ANS"}) {
        SCOPED_TRACE(name);
        const bool main = name[0] == 'M';
        Outcome o = run_command(run_image, ImageOptions{"", true, false, main, dir / name, true});
        ASSERT_EQ(o.status, exit_sound) << o.err;
        EXPECT_EQ(o.out, "");
        EXPECT_EQ(o.err, "") << "the shipped main screen has its whole panel";
        const Bytes bytes = read_file_bytes(dir / name);
        // The lambda is called on the spot so that cells can be const in both cases. A .BIN
        // already is the screen and is only copied, while art has to go through the reader.
        const RawScreen cells = name[2] == 'A' ? ansi_art_to_screen(bytes) : [&] {
            RawScreen s;
            std::copy(bytes.begin(), bytes.end(), s.begin());
            return s;
        }();
        // Each round draws after a reset of its own, and the text memory is read only once the
        // drawing is done.
        platform_reset();
        // As the stub draws them from its settings block.
        if (main)
            draw_settings_main_screen();
        else
            show_settings_title_image();
        RawScreen shown;
        std::memcpy(shown.data(), pc_text_memory(), shown.size());
        if (main) {
            // The title text is the settings' own, put over the image by the stub.
            const char* title = settings_text(settings_block, SettingsText::title);
            // The index of the title's first cell, counted from 0: a title of 20 characters gives
            // (80 - 20) / 2 - 1 = 29, which is column 30. A slot holds at most 64 characters, so
            // the index does not fall below 7.
            const int from = (80 - int(std::strlen(title))) / 2 - 1;
            // Puts the file's own cells where the title was drawn, so the comparison covers the
            // rest of the screen and leaves out the title's text and colour.
            for (int i = 0; title[i]; ++i)
                std::memcpy(&shown[std::size_t(2 * (from + i))],
                            &cells[std::size_t(2 * (from + i))], 2);
        }
        EXPECT_EQ(first_difference(cells.data(), shown.data()), "none");
    }
}

// An installer (or stub) gives its own screens: the main one as its image holds it.
TEST_F(ImageTest, AnInstallersScreensComeOutOfItsSettings) {
    const std::string installer = dir / "SETUP.EXE";
    Bytes stub = stub_with_block();
    Bytes installer_bytes = stub;
    // Bytes after the stub stand in for an installer's packed files. The settings must be found
    // with them there.
    installer_bytes.insert(installer_bytes.end(), 100, 0xEE);
    write_file_bytes(installer, installer_bytes);
    // Both rounds write the same OUT.BIN, so the second also shows that an existing file is
    // replaced.
    for (bool main : {false, true}) {
        SCOPED_TRACE(main ? "main" : "title");
        Outcome o = run_command(run_image,
                                ImageOptions{installer, false, false, main, dir / "OUT.BIN", true});
        ASSERT_EQ(o.status, exit_sound) << o.err;
        const Bytes got = read_file_bytes(dir / "OUT.BIN");
        // The fixture's settings block holds the shipped screens. The main one is compared without
        // the title text the stub would put over row 1.
        const RawScreen expected = shipped(main);
        EXPECT_EQ(first_difference(got.data(), expected.data()), "none");
    }
}

TEST_F(ImageTest, FailuresSayWhyAndWriteNothing) {
    RawScreen tab = blank_screen();
    put(tab, 7, 3, '\t', 0x07);
    write_file_bytes(dir / "TAB.BIN", Bytes(tab.begin(), tab.end()));
    // One byte less than a screen, so a size check that lets short files through would be caught.
    write_file_bytes(dir / "ODD.BIN", Bytes(3999, ' '));
    // More than a 16-bit length can hold: cut to 16 bits, 70000 would become 70000 - 65536 = 4464
    // and look like a usable size.
    write_file_bytes(dir / "BIG.CRN", Bytes(70000, 0x1C));
    struct Case {
        const char* what;
        ImageOptions options;
        int status;
        std::string message;
    };
    // Most cases can share this path because none of them may create it, which the loop checks
    // after each run.
    const std::string out_ans = dir / "OUT.ANS";
    // Options that contradict each other or name a wrong kind of output give exit_usage. Files
    // that cannot be read, converted or created give exit_damaged.
    const Case cases[] = {
        {"neither source nor --shipped",
         {"", false, false, false, out_ans, false},
         exit_usage,
         "give either a SOURCE or --shipped"},
        {"both",
         {dir / "TAB.BIN", true, false, false, out_ans, false},
         exit_usage,
         "give either a SOURCE or --shipped"},
        {"output of another kind",
         {"", true, false, false, dir / "OUT.PNG", false},
         exit_usage,
         "must end in .BIN (a raw screen) or .ANS (ANSI art)"},
        {"missing source",
         {dir / "NONE.BIN", false, false, false, out_ans, false},
         exit_damaged,
         "cannot be opened"},
        {"a raw screen one byte short",
         {dir / "ODD.BIN", false, false, false, out_ans, false},
         exit_damaged,
         "nor a raw 4000-byte screen (.BIN); it is 3999 bytes"},
        {"crunched code too long to be a screen",
         {dir / "BIG.CRN", false, false, true, out_ans, false},
         exit_damaged,
         "70000 bytes, more than a crunched screen can be"},
        {"a tab cell as art",
         {dir / "TAB.BIN", false, false, false, out_ans, false},
         exit_damaged,
         "which the cells (7,3) show; write a .BIN instead"},
        {"a directory that does not exist",
         {"", true, false, false, dir / "NO/SUCH/OUT.BIN", false},
         exit_damaged,
         "cannot be created"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Outcome o = run_command(run_image, c.options);
        EXPECT_EQ(o.status, c.status);
        EXPECT_TRUE(contains(o.err, c.message)) << o.err;
        EXPECT_EQ(o.out, "");
        EXPECT_FALSE(host_file_exists(c.options.output));
    }
    // The three inputs are all that may be left after all the failures. This also catches
    // temporary files under names the loop does not look for.
    EXPECT_EQ(names_in(dir.path), (std::vector<std::string>{"BIG.CRN", "ODD.BIN", "TAB.BIN"}))
        << "no temporary file left";
}

// The panel's landmarks by their cells; colours are the image's own choice.
TEST(PanelLandmarks, TheMissingOnesAreNamedWithTheirCells) {
    // change edits a fresh copy of the shipped main screen, and missing is compared whole, so the
    // order and wording of the list count too.
    struct Case {
        const char* what;
        std::function<void(RawScreen&)> change;
        std::string missing;
    };
    const Case cases[] = {
        {"the shipped screen", [](RawScreen&) {}, ""},
        {"recoloured labels and frame",
         [](RawScreen& s) {
             for (int y = 7; y <= 15; ++y)
                 for (int x = 9; x <= 70; ++x)
                     s[std::size_t(2 * ((y - 1) * 80 + x - 1) + 1)] = 0x4E;
         },
         ""},
        {"a new caption in the top edge, other values in the value cells",
         [](RawScreen& s) {
             // Columns 12 to 42 of the top edge may hold a caption, so other characters there do
             // not break the frame.
             for (int x = 12; x <= 42; ++x) put(s, x, 7, 'C', 0x1E);
             // The label ends at column 28, so these cells belong to the value after it and may
             // hold anything.
             for (int x = 30; x <= 33; ++x) put(s, x, 9, '?', 0x1F);
         },
         ""},
        {"one letter of a label", [](RawScreen& s) { put(s, 20, 9, 'X', 0x17); },
         "the label \"Current file    :\" at (12,9)-(28,9)"},
        {"the status label and a bracket",
         [](RawScreen& s) {
             // The last cell of "Current:", which runs from column 36 to 43. One wrong cell is
             // enough for the whole label to be named.
             put(s, 43, 12, ' ', 0x17);
             put(s, 67, 10, ' ', 0x17);
         },
         "the label \"Current:\" at (36,12)-(43,12), the bar's \"]\" at (67,10)"},
        {"a corner and an edge",
         [](RawScreen& s) {
             // C4h is a horizontal line in code page 437, so a frame character that is not the
             // corner does not pass for it.
             put(s, 70, 7, 0xC4, 0x1F);
             // Only row 11 is broken, yet the edge is reported with its full range, rows 8 to 14.
             put(s, 70, 11, ' ', 0x1F);
         },
         "the frame's top right corner at (70,7), the frame's right edge at (70,8)-(70,14)"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        RawScreen s = shipped(true);
        c.change(s);
        EXPECT_EQ(panel_landmarks_missing(s), c.missing);
    }
    // A blank screen lacks everything, so this reaches the landmarks that no case above breaks.
    // Only parts are looked for, as the whole list would be long.
    const std::string blank = panel_landmarks_missing(blank_screen());
    for (const char* part :
         {"\"Percent complete:\" at (12,10)-(28,10)", "\"Number          :\" at (12,12)-(28,12)",
          "\"Of (total files):\" at (12,13)-(28,13)", "\"[\" at (34,10)",
          "top left corner at (9,7)", "left edge at (9,8)-(9,14)", "bottom edge at (9,15)-(70,15)"})
        EXPECT_TRUE(contains(blank, part)) << part << " in " << blank;
}

// A main-screen image is taken whatever its panel, in every form build reads, and the warning
// names what it lacks; an .ANS is ANSI art, never crunched code.
TEST_F(ImageTest, MainImagesAreTakenWithAWarningForAMissingPanel) {
    RawScreen no_label = shipped(true);
    // Turns the first letter of "Of" into a small one, so a single label is missing, and letter
    // case counts.
    put(no_label, 12, 13, 'o', 0x17);
    const std::vector<std::uint8_t> art = screen_to_ansi_art(no_label);
    // Guards the premise of the case: this art takes more bytes than the settings block's main
    // image, so it could not simply stand in its place.
    ASSERT_GT(art.size(), std::size_t(settings_main_image(settings_block).length));
    write_file_bytes(dir / "MAIN.ANS", art);
    write_file_bytes(dir / "MAIN.BIN", Bytes(no_label.begin(), no_label.end()));
    write_host_file(dir / "SMALL.ANS", "\x1b[1;37;41mhello");
    // Crunched code that paints only a few characters, so the panel is missing as a whole.
    write_file_bytes(dir / "MAIN.CRN", Bytes{0x0F, 'O', 'K'});
    const std::string label = "the label \"Of (total files):\" at (12,13)-(28,13)";
    struct Case {
        const char* file;
        std::string missing; // a part of the warning
    };
    const Case cases[] = {
        {"MAIN.ANS", label},
        {"MAIN.BIN", label},
        {"SMALL.ANS", "the label \"Current file    :\" at (12,9)-(28,9)"},
        {"MAIN.CRN", "the frame's bottom edge at (9,15)-(70,15)"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.file);
        std::vector<std::uint8_t> image;
        std::string error, warning;
        // The load has to succeed although the panel is incomplete: the gap goes into warning,
        // while error is for images that cannot be taken.
        ASSERT_TRUE(load_main_image(dir / c.file, image, error, &warning)) << error;
        EXPECT_TRUE(contains(warning, "main-screen image " + (dir / c.file) +
                                          " lacks the progress panel's labels and frame"))
            << warning;
        EXPECT_TRUE(contains(warning, c.missing)) << warning;
    }
    // The art's cells are what the stub paints, not its bytes taken as code.
    std::vector<std::uint8_t> image;
    std::string error;
    // Called without a place for the warning, which may be left out.
    ASSERT_TRUE(load_main_image(dir / "SMALL.ANS", image, error));
    // Decodes the loaded image into the text memory that the next lines compare. All 4000 bytes
    // must match, so the cells the short art never reached have to be painted as blanks too.
    uncrunch_screen(image.data(), std::uint16_t(image.size()), 0);
    const RawScreen expected = ansi_art_to_screen(read_file_bytes(dir / "SMALL.ANS"));
    EXPECT_EQ(first_difference(pc_text_memory(), expected.data()), "none");
    std::string warning;
    ASSERT_TRUE(load_main_image(dir / "MAIN.ANS", image, error, &warning));
    ASSERT_TRUE(load_main_image(dir / "MAIN.BIN", image, error, &warning));
    const RawScreen whole = shipped(true);
    write_file_bytes(dir / "WHOLE.BIN", Bytes(whole.begin(), whole.end()));
    // Two loads before this one may have left text here. Emptying it makes sure the check below
    // speaks of the whole screen alone.
    warning.clear();
    ASSERT_TRUE(load_main_image(dir / "WHOLE.BIN", image, error, &warning));
    EXPECT_EQ(warning, "");
}

// build and settings -o say it on stderr and still write the installer.
TEST_F(ImageTest, BuildAndSettingsWarnAndGoOn) {
    write_file_bytes(dir / "STUB.EXE", stub_with_block());
    write_host_file(dir / "MAIN.ANS", "\x1b[44mjust a colour");
    write_input(dir / "A.TXT", Bytes(5, 'a'));
    BuildOptions b;
    b.stub = dir / "STUB.EXE";
    b.output = dir / "SETUP.EXE";
    b.files = {dir / "A.TXT"};
    // Quiet does not hold back the warning, which is still expected on stderr below.
    b.quiet = true;
    b.settings.main_image = dir / "MAIN.ANS";
    BuildOutcome built = build_with(b);
    EXPECT_EQ(built.status, 0) << built.err;
    EXPECT_TRUE(contains(built.err, "sfxkit: warning: main-screen image " + (dir / "MAIN.ANS") +
                                        " lacks the progress panel's labels and frame"))
        << built.err;
    EXPECT_TRUE(host_file_exists(b.output));

    SettingsOptions s;
    // Works on the installer that build has just written, so the build has to come first.
    s.installer = b.output;
    // A separate output, so the installer read and the copy written are different files.
    s.output = dir / "COPY.EXE";
    s.quiet = true;
    s.main_image = dir / "MAIN.ANS";
    Outcome o = run_command(run_settings, s);
    EXPECT_EQ(o.status, exit_sound) << o.err;
    EXPECT_TRUE(contains(o.err, "sfxkit: warning: main-screen image")) << o.err;
    EXPECT_TRUE(host_file_exists(s.output));
}

// The terminal preview's blink is the PC's: the character over the dark background of bits
// 4-6. So the PNG of a blinking cell is that of the same cell without the bit.
TEST_F(ImageTest, PngShowsBlinkingCellsInTheirVisiblePhase) {
    PreviewImage blinking, steady;
    RawScreen s = blank_screen();
    // 9Eh is the blink bit 80h plus 1Eh, yellow on blue. Without that bit the background is bits 4
    // to 6 alone, so the cell should look like the 1Eh one below.
    for (int x = 1; x <= 80; ++x) put(s, x, 1, 'B', 0x9E);
    std::memcpy(blinking.cells, s.data(), s.size());
    for (int x = 1; x <= 80; ++x) put(s, x, 1, 'B', 0x1E);
    std::memcpy(steady.cells, s.data(), s.size());
    // An empty string means the file was written. ASSERT is needed because the files are read back
    // below.
    ASSERT_EQ(write_preview_png(blinking, dir / "BLINK.PNG"), "");
    ASSERT_EQ(write_preview_png(steady, dir / "STEADY.PNG"), "");
    // Whole files are compared, so this also needs equal pixels to be packed into equal bytes.
    EXPECT_EQ(read_file_bytes(dir / "BLINK.PNG"), read_file_bytes(dir / "STEADY.PNG"));
    // The same row on green instead of blue. The picture must differ, or the equality above would
    // prove nothing.
    for (int x = 1; x <= 80; ++x) put(s, x, 1, 'B', 0x2E);
    std::memcpy(steady.cells, s.data(), s.size());
    ASSERT_EQ(write_preview_png(steady, dir / "OTHER.PNG"), "");
    EXPECT_NE(read_file_bytes(dir / "BLINK.PNG"), read_file_bytes(dir / "OTHER.PNG"))
        << "the comparison can tell colours apart";
}

} // namespace
