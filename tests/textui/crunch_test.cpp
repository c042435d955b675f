// The screen cruncher, judged by the decoder: every crunched screen must decode to its raw
// cells, and the code must be as short as the instruction set allows.
#include <gtest/gtest.h>

#include <random>
#include <vector>

#include "encode/crunch.h"
#include "payload/settings.h"
#include "tests/support/settings_screens.h"
#include "tests/textui/textui_test.h"
#include "textui/images.h"

namespace {

using CrunchTest = TextuiTest;
using Raw = std::vector<std::uint8_t>;

// Crunches raw screens, runs the code through uncrunch_screen into the double's grid and compares
// the grid with the cells it started from. The raw screens are character and attribute pairs, some
// uniform, some shipped and some random. Beyond the round trip, the tests pin exact code lengths,
// the padding to a requested length, and the refusal of code that does not fit, which returns -1
// and reports the length needed.
Raw decoded(const std::uint8_t* code, int length) {
    fill_grid(0x00, 0x00);
    uncrunch_screen(code, static_cast<std::uint16_t>(length), 0);
    return grid_copy();
}

// Even bytes hold the character and odd bytes the attribute, the layout grid_copy returns, so the
// two can be compared directly.
Raw uniform(std::uint8_t c, std::uint8_t a) {
    Raw raw(crunch_raw_bytes);
    for (int i = 0; i < crunch_raw_bytes; i += 2) {
        raw[i] = c;
        raw[i + 1] = a;
    }
    return raw;
}

void expect_round_trip(const Raw& raw, const std::string& name) {
    std::vector<std::uint8_t> out(6 * 2000); // three attribute bytes and a run per cell
    int length = crunch_screen(raw.data(), out.data(), static_cast<int>(out.size()), 0);
    // A refusal returns -1, which must not reach the decoder as a length. The assertion leaves
    // only this helper, so the caller goes on to its next screen.
    ASSERT_GT(length, 0) << name;
    EXPECT_EQ(decoded(out.data(), length), raw) << name;
}

TEST_F(CrunchTest, ScreensDecodeBackToTheirCells) {
    Raw blink = uniform('b', 0x8C);
    Raw controls = uniform(0x00, 0x00); // characters below 0x20 can only be written as runs
    for (int i = 0; i < 2000; ++i) {
        // Neighbouring characters always differ, so no run is longer than one cell, and the
        // attribute changes at every third cell and again right after it.
        controls[i * 2] = static_cast<std::uint8_t>(i % 0x20);
        controls[i * 2 + 1] = static_cast<std::uint8_t>(i % 3 == 0 ? 0x00 : 0xF1);
    }
    const auto title_cells = settings_title_cells(settings_block);
    Raw title(title_cells.begin(), title_cells.end());
    // The main screen's raw cells are obtained by decoding its shipped code.
    Raw main_screen = decoded(settings_main_image(settings_block).code,
                              settings_main_image(settings_block).length);
    expect_round_trip(uniform(' ', 0x07), "blank");
    expect_round_trip(uniform(0x00, 0x00), "all zero, the decoder's starting attribute");
    expect_round_trip(blink, "blinking");
    expect_round_trip(controls, "control characters");
    expect_round_trip(title, "title image");
    expect_round_trip(main_screen, "main screen");

    std::random_device device;
    // The seed is new in each run and is part of the failure text; put it here in place of
    // device() to repeat a failing round.
    unsigned seed = device();
    std::mt19937 random(seed);
    for (int round = 0; round < 20; ++round) {
        Raw raw(crunch_raw_bytes);
        // With 1 the remainder below is 0 and each stretch is one cell. With 300 stretches reach
        // 300 cells, past the 256 one run can hold, so the cruncher has to split some.
        int runs = round % 2 == 0 ? 1 : 300; // noise, then screens of long equal stretches
        for (int i = 0; i < 2000;) {
            std::uint8_t c = static_cast<std::uint8_t>(random()),
                         a = static_cast<std::uint8_t>(random());
            int n = 1 + static_cast<int>(random() % runs);
            for (; n > 0 && i < 2000; --n, ++i) {
                raw[i * 2] = c;
                raw[i * 2 + 1] = a;
            }
        }
        expect_round_trip(raw, "random screen, seed " + std::to_string(seed) + " round " +
                                   std::to_string(round));
    }
}

// The lengths must match exactly. Spaces have a two-byte run and other characters a three-byte
// one, so 2000 cells in eight runs cost 16 or 24 bytes, plus one byte for each attribute part that
// differs from the zero start.
TEST_F(CrunchTest, CodeIsTheShortestTheInstructionsAllow) {
    struct Case {
        const char* name;
        Raw raw;
        int length;
    } cases[] = {
        // one foreground byte, then 2000 spaces as seven runs of 256 and one of 208
        {"blank screen", uniform(' ', 0x07), 1 + 8 * 2},
        // no attribute change at all
        {"all zero", uniform(0x00, 0x00), 8 * 3},
        // foreground, background, blink: three bytes, then the runs
        {"white on blue, blinking", uniform(0xB1, 0x9F), 3 + 8 * 3},
    };
    for (const Case& c : cases) {
        std::vector<std::uint8_t> out(100);
        EXPECT_EQ(crunch_screen(c.raw.data(), out.data(), 100, 0), c.length) << c.name;
    }
}

TEST_F(CrunchTest, ExactLengthPadsWithNoOpsThatDecodeToTheSameScreen) {
    Raw raw = uniform(' ', 0x07);
    raw[0] = 'A';
    // The 0xEE filler makes a padding byte that was never written differ from 0x1C.
    std::vector<std::uint8_t> out(469, 0xEE);
    int needed = 0;
    ASSERT_EQ(crunch_screen(raw.data(), out.data(), 469, 469, &needed), 469);
    EXPECT_LT(needed, 469);
    // needed is the length before padding, so everything from there to the end is filler.
    for (int i = needed; i < 469; ++i) ASSERT_EQ(out[i], 0x1C) << "byte " << i;
    // All 469 bytes are decoded, so the no-ops run too and must leave the screen alone.
    EXPECT_EQ(decoded(out.data(), 469), raw);
}

TEST_F(CrunchTest, CodeThatDoesNotFitIsRefusedWithTheLengthItNeeds) {
    Raw noisy(crunch_raw_bytes);
    // Characters and attributes both change from each cell to the next, so there are no runs to
    // save space.
    for (int i = 0; i < crunch_raw_bytes; ++i) noisy[i] = static_cast<std::uint8_t>(i * 37 + 11);
    std::vector<std::uint8_t> out(469, 0xEE);
    int needed = 0;
    EXPECT_EQ(crunch_screen(noisy.data(), out.data(), 469, 469, &needed), -1);
    EXPECT_GT(needed, 469);
    EXPECT_EQ(out, std::vector<std::uint8_t>(469, 0xEE)) << "nothing written on failure";

    // The capacity limits too, with or without padding asked for.
    Raw blank = uniform(' ', 0x07);
    // A blank screen takes 17 bytes, so 16 is one too few and 17 just fits.
    EXPECT_EQ(crunch_screen(blank.data(), out.data(), 16, 0, &needed), -1);
    EXPECT_EQ(needed, 17);
    EXPECT_EQ(crunch_screen(blank.data(), out.data(), 17, 0), 17);
    EXPECT_EQ(crunch_screen(blank.data(), out.data(), 100, 200), -1)
        << "padding beyond the capacity";
}

TEST_F(CrunchTest, ShippedScreensFitThePoolTogether) {
    Raw main_screen = decoded(settings_main_image(settings_block).code,
                              settings_main_image(settings_block).length);
    const auto title_cells = settings_title_cells(settings_block);
    std::vector<std::uint8_t> out(settings_pool_code_bytes);
    // No padding is requested, so this is the length the main screen really needs, not a filled
    // 469.
    const int main_bytes = crunch_screen(main_screen.data(), out.data(), 469, 0);
    // Both calls write to the start of the same buffer; only the lengths are used.
    const int title_bytes = crunch_screen(title_cells.data(), out.data(), int(out.size()), 0);
    ASSERT_GT(main_bytes, 0) << "the main screen fits a stub of the first layout too";
    ASSERT_GT(title_bytes, 0);
    EXPECT_LE(main_bytes + title_bytes, settings_pool_code_bytes);
}

} // namespace
