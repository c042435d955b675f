// The title page and the main screen, drawn onto the screen from the caller's bytes.
#include "textui/images.h"

#include <cstring>

#include "textui/screen.h"

namespace {

constexpr std::uint8_t title_attribute = 0x1E;

} // namespace

void show_title_image(const std::uint8_t* crunched_image, std::uint16_t length) {
    std::memset(pc_text_memory(), 0, pc_screen_bytes);
    uncrunch_screen(crunched_image, length, 0);
}

void uncrunch_screen(const std::uint8_t* image, std::uint16_t length, int destination_cell) {
    uncrunch_screen_into(pc_text_memory(), image, length, destination_cell);
}

void draw_main_screen(const std::uint8_t* crunched_image, std::uint16_t length, const char* title) {
    uncrunch_screen(crunched_image, length, 0);
    int text_length = static_cast<int>(std::strlen(title));
    put_text((pc_columns - text_length) / 2, 1, title, title_attribute);
}
