// ANSI art to the raw title screen, and finding the settings block in a stub's bytes.
#include <gtest/gtest.h>

#include <string>

#include "tests/tools/build_fixtures.h"
#include "tools/ansi_art.h"
#include "tools/stub_settings.h"

namespace {

// Copies by range from a std::string, so zero bytes and bytes above 7Fh go through unchanged. The
// SAUCE record below holds a zero at byte 104, where a C string would end.
Bytes art(const std::string& s) {
    return Bytes(s.begin(), s.end());
}

// A cell is two bytes, character first, in rows of 80: (10,5) is at 2 * (4 * 80 + 9) = 658 and its
// attribute at 659. Nothing checks the range, so x must be 1 to 80 and y 1 to 25.
std::uint8_t char_at(const RawScreen& s, int x, int y) {
    return s[std::size_t(2 * ((y - 1) * 80 + (x - 1)))];
}
std::uint8_t attr_at(const RawScreen& s, int x, int y) {
    return s[std::size_t(2 * ((y - 1) * 80 + (x - 1)) + 1)];
}

// {art -> a cell's character and attribute}, cells 1-based, column first.
TEST(AnsiArt, CellsAndColours) {
    struct Case {
        const char* what;
        std::string art;
        int x, y;
        std::uint8_t character, attribute;
    };
    const std::string sauce_tail = [] {
        std::string record = "SAUCE00";
        // The padding is spaces, so the count at byte 104 has to be set by itself: left as a space
        // it would read as 32 comment lines.
        record.resize(128, ' ');
        record[104] = 0; // no comment lines
        return std::string("\x1A") + record;
    }();
    // Blink on red is 80h + 40h + 07h = C7h, bold green 08h + 02h = 0Ah. In the row with all four
    // moves, 3 down and 4 right lead to (5,4), Q moves on to column 6, then 2 up and 2 back give
    // (4,2). A literal is split where the next letter would be read as one more hex digit of the
    // escape.
    const Case cases[] = {
        {"empty art is light grey blanks", "", 40, 13, ' ', 0x07},
        {"plain text from the corner", "Hi", 2, 1, 'i', 0x07},
        {"red is PC colour 4", "\x1b[31mR", 1, 1, 'R', 0x04},
        {"blue is PC colour 1", "\x1b[34mB", 1, 1, 'B', 0x01},
        {"bold brightens", "\x1b[1;32mG", 1, 1, 'G', 0x0A},
        {"background", "\x1b[37;44mW", 1, 1, 'W', 0x17},
        {"blink is the bright background bit (iCE)", "\x1b[5;41mX", 1, 1, 'X', 0xC7},
        {"bright background codes", "\x1b[103mY", 1, 1, 'Y', 0xE7},
        {"reset", "\x1b[1;31m\x1b[0mZ", 1, 1, 'Z', 0x07},
        {"empty SGR resets", "\x1b[1;31m\x1b[mZ", 1, 1, 'Z', 0x07},
        {"cursor position", "\x1b[5;10HP", 10, 5, 'P', 0x07},
        {"cursor forward", "ab\x1b[3Cc", 6, 1, 'c', 0x07},
        {"cursor up and back", "\r\n\r\nab\x1b[2A\x1b[1Dq", 2, 1, 'q', 0x07},
        {"save and restore", "\x1b[3;3H\x1b[s\x1b[20;20H\x1b[uS", 3, 3, 'S', 0x07},
        {"CR LF starts a new line", "one\r\ntwo", 1, 2, 't', 0x07},
        {"line feed alone also starts at column 1", "one\ntwo", 1, 2, 't', 0x07},
        {"wrap at column 80", std::string(80, '-') + "w", 1, 2, 'w', 0x07},
        {"code page 437 bytes kept", "\xdb\xb0", 2, 1, 0xB0, 0x07},
        {"0x1A ends the art",
         "a\x1A"
         "b",
         2, 1, ' ', 0x07},
        {"SAUCE record dropped", "s" + sauce_tail, 2, 1, ' ', 0x07},
        {"rows below 25 are cut", std::string(25, '\n') + "\x1b[1;1Hk", 1, 1, 'k', 0x07},
        {"private modes skipped", "\x1b[?7hm", 1, 1, 'm', 0x07},
        {"erase to end of line", "abc\x1b[1;2H\x1b[K", 3, 1, ' ', 0x07},
        {"erased cells are light grey whatever the colour", "\x1b[41mab\x1b[2D\x1b[K", 1, 1, ' ',
         0x07},
        {"clear screen homes", "xyz\x1b[2Jh", 1, 1, 'h', 0x07},
        {"bold off keeps the colour", "\x1b[1;36m\x1b[22mc", 1, 1, 'c', 0x03},
        {"inverse", "\x1b[0;7mi", 1, 1, 'i', 0x70},
        {"position with defaults", "abc\x1b[;HZ", 1, 1, 'Z', 0x07},
        {"cursor down, forward, up and back", "\x1b[3B\x1b[4CQ\x1b[2A\x1b[2DR", 4, 2, 'R', 0x07},
        {"cut inside a sequence", "a\x1b[1;3", 2, 1, ' ', 0x07},
        {"text past row 25 is dropped", std::string(25, '\n') + "lost", 1, 25, ' ', 0x07},
    };
    for (const Case& c : cases) {
        // The checks below are EXPECT, not ASSERT, so a mismatch in one case still lets the rest
        // run.
        RawScreen s = ansi_art_to_screen(art(c.art));
        EXPECT_EQ(char_at(s, c.x, c.y), c.character) << c.what;
        EXPECT_EQ(attr_at(s, c.x, c.y), c.attribute) << c.what;
    }
}

TEST(AnsiArt, SauceWithCommentsIsStrippedWhole) {
    std::string body = "art";
    std::string comments = "COMNT" + std::string(64, 'c');
    std::string record = "SAUCE00";
    record.resize(128, ' ');
    // One comment line makes a block of 5 + 64 = 69 bytes, so 1 + 69 + 128 = 198 bytes must go and
    // the three of the body stay.
    record[104] = 1;
    Bytes stripped = ansi_strip_sauce(art(body + "\x1A" + comments + record));
    EXPECT_EQ(std::string(stripped.begin(), stripped.end()), body);
    // Without a record nothing is cut.
    EXPECT_EQ(ansi_strip_sauce(art("plain\x1A")).size(), 6u);
}

TEST(StubSettingsFind, TheTagMustOccurOnce) {
    struct Case {
        const char* what;
        Bytes file;
        const char* error; // "" when found
    };
    Bytes one = stub_with_block(100, 10);
    Bytes two = one;
    // Copies from one, not from two itself: inserting a vector's own range into it is undefined.
    two.insert(two.end(), one.begin(), one.end());
    // No bytes follow the block here, so dropping the file's last byte cuts the block itself.
    Bytes cut = stub_with_block(100, 0);
    cut.resize(cut.size() - 1);
    const Case cases[] = {
        {"one block", one, ""},
        {"none", fake_stub(6000), "holds no settings block"},
        {"two", two, "holds 2 settings blocks"},
        {"cut short", cut, "ends inside its settings block"},
    };
    for (const Case& c : cases) {
        SettingsSpot spot = stub_settings_find(c.file);
        // Finding an empty string always succeeds, so for a found block this proves nothing and
        // the exact check below does the work.
        EXPECT_NE(spot.error.find(c.error), std::string::npos) << c.what << ": " << spot.error;
        if (*c.error == 0) {
            EXPECT_EQ(spot.error, "") << c.what;
            EXPECT_EQ(spot.offset, 100u) << c.what;
        }
    }
}

TEST(StubSettings, WriteThenReadGivesTheSameFields) {
    // Nothing precedes the block, so the start of the bytes is also the block's address, which
    // read and write take.
    Bytes stub = stub_with_block(0, 0);
    // Starting from the fields already there means that texts[1] and texts[3], not set below, must
    // survive the write as well.
    StubSettings s = stub_settings_read(stub.data());
    s.texts[0] = std::string(64, 'E'); // a full slot
    s.texts[2] = "C:\\NEW";
    s.texts[4] = "";
    s.required_free = 0;
    // Flipped rather than set, so the write has to change the flag whatever the block held.
    s.stop_on_damage = !s.stop_on_damage;
    s.title_image.fill(0xB1);
    s.main_image = {0x0F, 'O', 'K'};
    stub_settings_write(stub.data(), s);
    StubSettings back = stub_settings_read(stub.data());
    EXPECT_EQ(back.texts, s.texts);
    EXPECT_EQ(back.required_free, 0);
    EXPECT_EQ(back.stop_on_damage, s.stop_on_damage);
    EXPECT_EQ(back.title_image, s.title_image);
    EXPECT_EQ(back.main_image, s.main_image);
    // Each slot keeps its tail of eight spaces and two zeros.
    for (int i = 0; i < settings_text_count; ++i) {
        // The tail is bytes 65 to 74 of a slot. The 64 characters written to slot 0 are the case
        // that would run into it if the write went too far.
        const std::uint8_t* tail = stub.data() + settings_slots_at + i * settings_slot_bytes + 65;
        EXPECT_EQ(std::string(tail, tail + 8), "        ");
        EXPECT_EQ(tail[8] | tail[9], 0);
    }
}

} // namespace
