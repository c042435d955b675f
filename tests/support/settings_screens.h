// The title page and the main screen as the installer draws them: from the settings block the
// build embedded (the run's own draw_settings_main_screen is local to it).
#pragma once

#include "payload/settings.h"
#include "textui/images.h"

inline void show_settings_title_image() {
    SettingsScreen title = settings_title_image(settings_block);
    show_title_image(title.code, title.length);
}

inline void draw_settings_main_screen() {
    SettingsScreen main = settings_main_image(settings_block);
    draw_main_screen(main.code, main.length, setting_text(SettingsText::title));
}

#include <array>
#include <cstdint>

#include "textui/uncrunch.h"

// The title page's cells as the installer shows them from a block: blank, then its code.
inline std::array<std::uint8_t, 4000> settings_title_cells(const unsigned char* block) {
    std::array<std::uint8_t, 4000> cells{};
    SettingsScreen title = settings_title_image(block);
    uncrunch_screen_into(cells.data(), title.code, title.length, 0);
    return cells;
}
