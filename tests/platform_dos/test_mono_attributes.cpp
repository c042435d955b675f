// The colour attributes as the monochrome adapter shows them (platform/dos/mono_attributes.h).
#include <gtest/gtest.h>

#include <cstdint>

#include "platform/dos/mono_attributes.h"

namespace {

// The attributes the screens use, each as a user of the adapter must see it.
TEST(MonoAttributes, TheScreensAttributes) {
    const struct {
        const char* what;
        std::uint8_t colour, mono;
    } cases[] = {
        {"blue on black (underlined if copied)", 0x01, 0x07},
        {"bright blue on black", 0x09, 0x0F},
        {"black on black", 0x00, 0x00},
        {"blue on blue", 0x11, 0x00},
        {"the shadow, dark grey on black", 0x08, 0x07},
        {"the backdrop and the field, grey on blue", 0x17, 0x07},
        {"the title, yellow on blue", 0x1E, 0x0F},
        {"a value, white on blue", 0x1F, 0x0F},
        {"the destination box, dark grey on cyan", 0x38, 0x70},
        {"the caption, black on cyan", 0x30, 0x70},
        {"the alert, white on red", 0x4F, 0x70},
        {"black on grey", 0x70, 0x70},
        {"blinking white on blue", 0x9F, 0x8F},
        {"blinking black on red", 0xC0, 0xF0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(mono_attribute(c.colour), c.mono);
    }
}

// Never underlined (01h, 09h, with or without blink), and what the adapter shows already stays
// as it is, so the screen found at the start may go through the mapping too.
TEST(MonoAttributes, NoUnderlineAndShownAttributesKept) {
    for (int colour = 0; colour < 256; ++colour) {
        std::uint8_t mono = mono_attribute(std::uint8_t(colour));
        EXPECT_NE(mono & 0x77, 0x01) << std::hex << colour;
        EXPECT_EQ(mono_attribute(mono), mono) << std::hex << colour;
    }
}

} // namespace
