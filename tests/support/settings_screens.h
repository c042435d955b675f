// The title page and the main screen as the installer draws them: from the settings block the
// build embedded (the run's own draw_settings_main_screen is local to it).
#pragma once

#include "payload/settings.h"
#include "textui/images.h"

inline void show_settings_title_image() {
    show_title_image(settings_title_image(settings_block));
}

inline void draw_settings_main_screen() {
    draw_main_screen(settings_main_image(settings_block), settings_main_image_bytes,
                     setting_text(SettingsText::title));
}
