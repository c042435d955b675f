// The images built into the stub are what the shipped-screens code draws: a change to that code
// without redrawing assets/ (target sfx_assets) fails here.
#include <gtest/gtest.h>

#include <cstring>

#include "assets/shipped_screens.h"
#include "encode/crunch.h"
#include "payload/settings.h"

namespace {

TEST(ShippedAssets, TitleImageMatchesTheShippedTitlePage) {
    ShippedScreen title = shipped_title_screen();
    EXPECT_EQ(std::memcmp(settings_title_image(settings_block), title.bytes, sizeof title.bytes), 0)
        << "assets/title.bin is out of date: build the target sfx_assets";
}

TEST(ShippedAssets, MainImageMatchesTheShippedMainScreenCrunched) {
    ShippedScreen main = shipped_main_screen();
    std::uint8_t code[settings_main_image_bytes];
    ASSERT_EQ(crunch_screen(main.bytes, code, settings_main_image_bytes, settings_main_image_bytes),
              settings_main_image_bytes);
    EXPECT_EQ(std::memcmp(settings_main_image(settings_block), code, sizeof code), 0)
        << "assets/main.crn is out of date: build the target sfx_assets";
}

} // namespace
