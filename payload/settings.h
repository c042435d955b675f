// The settings block: the stub's texts, free space, flags and both screen images.
//
// It lives in the stub's initialised data as one byte array, so that a tool can find it in a
// built stub and rewrite every field without recompiling. Stored form (layout 2), no gaps:
//
//   offset  size  field
//        0    16  tag "\x7fSFXKIT-SETTING2" (settings_tag); occurs once in a stub image. Its
//                 last byte is the layout's number: stubs of layout 1 end it in 'S'
//       16    20  five text references, u16 offset then u16 segment each, in the order exit,
//                 completion, destination, title, contact; the offset counts from the start of
//                 the block (the tag), the segment word is 0
//       36     4  required free bytes, signed 32-bit
//       40     1  stop on damage (non-zero: leave the entry loop at the first damaged entry)
//       41     1  overwrite without asking
//       42  2048  the screen pool: a u16 count of the title image's crunched bytes, those
//                 bytes, then the main-screen image's crunched bytes to the pool's end (no-op
//                 codes fill what it leaves)
//     2090   375  the five text slots, 75 bytes each: 65-byte text area (text, zero, zero fill),
//                 then eight spaces and two zeros
//
// One pool for both screens lets a title that crunches small leave room for a richer main
// screen and the other way round. The code reaches the texts only through the references; one
// that points outside the slot area falls back to its own slot. A title count that overruns
// the pool is cut to the pool (the main screen then gets no bytes), so no screen is read from
// outside the block. Texts are code page 437, at most 64 characters.
#pragma once

#include <cstdint>

constexpr int settings_layout = 2;
constexpr int settings_tag_bytes = 16;
constexpr int settings_text_count = 5;
constexpr int settings_text_area_bytes = 65;
constexpr int settings_text_max = settings_text_area_bytes - 1;
constexpr int settings_slot_bytes = 75;
constexpr int settings_pool_bytes = 2048;
// What the two crunched screens share: the pool less its count.
constexpr int settings_pool_code_bytes = settings_pool_bytes - 2;

constexpr int settings_refs_at = settings_tag_bytes;
constexpr int settings_free_bytes_at = settings_refs_at + 4 * settings_text_count;
constexpr int settings_stop_at = settings_free_bytes_at + 4;
constexpr int settings_overwrite_at = settings_stop_at + 1;
constexpr int settings_pool_at = settings_overwrite_at + 1;
constexpr int settings_slots_at = settings_pool_at + settings_pool_bytes;
constexpr int settings_block_bytes = settings_slots_at + settings_text_count * settings_slot_bytes;
static_assert(settings_block_bytes == 2465, "tools that patch stubs rely on this layout");

// The destination field is this many cells wide. The editor takes a text shorter than its field
// (a longer one is cut to one less than the width), so the longest default destination that the
// field offers as it stands is one character shorter; the tools refuse a longer one.
constexpr int destination_field_width = 62;
constexpr int destination_field_max = destination_field_width - 1;
static_assert(destination_field_max <= settings_text_max, "a default fits its text slot");

// The tag bytes (without a terminating zero).
extern const unsigned char settings_tag[settings_tag_bytes];

enum class SettingsText { exit = 0, completion = 1, destination = 2, title = 3, contact = 4 };

// The block as it lies in the stub (writable: the destination slot takes the user's answer).
extern unsigned char settings_block[settings_block_bytes];

// A crunched screen in the pool: its bytes and how many of them there are.
struct SettingsScreen {
    const unsigned char* code;
    std::uint16_t length;
};

// Read access by field, over any block image (the stub's own, or one a tool read from a file).
char* settings_text(unsigned char* block, SettingsText which);
std::int32_t settings_required_free(const unsigned char* block);
bool settings_stop_on_damage(const unsigned char* block);
bool settings_overwrite_silently(const unsigned char* block);
SettingsScreen settings_title_image(const unsigned char* block);
SettingsScreen settings_main_image(const unsigned char* block);

// The stub's own block.
inline char* setting_text(SettingsText which) {
    return settings_text(settings_block, which);
}
