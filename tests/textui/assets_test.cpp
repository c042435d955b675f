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
    std::uint8_t code[settings_pool_code_bytes];
    const int length = crunch_screen(title.bytes, code, settings_pool_code_bytes, 0);
    ASSERT_GT(length, 0);
    ASSERT_EQ(settings_title_image(settings_block).length, length)
        << "assets/title.crn is out of date: build the target sfx_assets";
    EXPECT_EQ(std::memcmp(settings_title_image(settings_block).code, code, std::size_t(length)), 0)
        << "assets/title.crn is out of date: build the target sfx_assets";
}

// The shipped main screen keeps to 469 bytes, what a stub of the first layout holds, right after
// the title in the pool.
TEST(ShippedAssets, MainImageMatchesTheShippedMainScreenCrunched) {
    ShippedScreen main = shipped_main_screen();
    std::uint8_t code[469];
    ASSERT_EQ(crunch_screen(main.bytes, code, 469, 469), 469);
    EXPECT_EQ(std::memcmp(settings_main_image(settings_block).code, code, sizeof code), 0)
        << "assets/main.crn is out of date: build the target sfx_assets";
}

} // namespace
