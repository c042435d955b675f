#include "payload/settings.h"

#include <cstring>

#include "payload/little_endian.h"

// A reference that does not point at a whole text area inside the slots falls back to the
// field's own slot, so a damaged block can never send a text read or the destination write
// outside the block.
char* settings_text(unsigned char* block, SettingsText which) {
    int index = static_cast<int>(which);
    std::uint32_t at = get_u32(block + settings_refs_at + 4 * index) & 0xFFFF;
    if (at < settings_slots_at || at + settings_text_area_bytes > settings_block_bytes)
        at = settings_slots_at + index * settings_slot_bytes;
    char* text = reinterpret_cast<char*>(block + at);
    text[settings_text_max] = 0; // a text never runs out of its area
    return text;
}

std::int32_t settings_required_free(const unsigned char* block) {
    return static_cast<std::int32_t>(get_u32(block + settings_free_bytes_at));
}

bool settings_stop_on_damage(const unsigned char* block) {
    return block[settings_stop_at] != 0;
}

bool settings_overwrite_silently(const unsigned char* block) {
    return block[settings_overwrite_at] != 0;
}

namespace {

// The title's count, cut to the pool.
std::uint16_t title_length(const unsigned char* block) {
    std::uint16_t length = get_u16(block + settings_pool_at);
    return length > settings_pool_code_bytes ? std::uint16_t(settings_pool_code_bytes) : length;
}

} // namespace

SettingsScreen settings_title_image(const unsigned char* block) {
    return {block + settings_pool_at + 2, title_length(block)};
}

SettingsScreen settings_main_image(const unsigned char* block) {
    std::uint16_t title = title_length(block);
    return {block + settings_pool_at + 2 + title, std::uint16_t(settings_pool_code_bytes - title)};
}
