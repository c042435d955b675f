// The settings block of a stub or installer file, as the companion tool reads and rewrites it.
//
// Data model: StubSettings holds every field of the block in plain form, whichever layout the
// stub has: the layout's number, the five texts as code page 437 bytes (at most 64, no zero
// byte), the required free bytes, the two flags, the title image as raw cells and the main
// screen's crunched code (without the no-op codes that fill its room). A file holds its block
// where a 16-byte tag occurs; the tag must occur exactly once, or the file is not one we can
// patch (none: not a stub of ours; two or more: we could patch the wrong copy).
//
// Two layouts are read and written, each back into the stub it came from:
//   2  (payload/settings.h, every stub built now) 2465 bytes: both screens crunched in one
//      pool of 2048 bytes, the title's code and the main screen's together at most 2046.
//   1  (stubs made before) 4886 bytes, tag "\x7fSFXKIT-SETTINGS": at 16 the main screen's
//      code padded to 469 bytes, at 485 the references, at 505 the free bytes, at 509 and 510
//      the flags, at 511 the title as 4000 raw bytes, at 4511 the slots.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "payload/settings.h"

constexpr int settings_title_raw_bytes = 4000;
constexpr int settings_v1_block_bytes = 4886;
constexpr int settings_v1_main_bytes = 469;
extern const unsigned char settings_v1_tag[settings_tag_bytes];

struct StubSettings {
    int layout = settings_layout;
    std::array<std::string, settings_text_count> texts; // indexed by SettingsText
    std::int32_t required_free = 0;
    bool stop_on_damage = false;
    bool overwrite_silently = false;
    std::array<std::uint8_t, settings_title_raw_bytes> title_image{};
    std::vector<std::uint8_t> main_image; // crunched code, no padding
};

// Where the block starts in a file's bytes, its layout and length; error is empty on success
// and otherwise says why there is no single block to use.
struct SettingsSpot {
    std::size_t offset = 0;
    int layout = 0;
    std::size_t bytes = 0;
    std::string error;
};
SettingsSpot stub_settings_find(const std::vector<std::uint8_t>& file);
// Whether the bytes hold a tag of either layout.
bool holds_settings_tag(const std::vector<std::uint8_t>& file);

// Reads a block of the given layout (1 or 2).
StubSettings stub_settings_read(const std::uint8_t* block, int layout = settings_layout);
// The block's bytes of settings.layout: 2465 or 4886.
std::size_t stub_settings_bytes(int layout);
// Why the screens do not fit the room the layout has, naming the sizes; empty when they fit.
std::string stub_settings_room_problem(const StubSettings& settings);
// Rewrites every field in the layout of settings.layout; false, with the block untouched, when
// stub_settings_room_problem says the screens do not fit. Texts are cut to 64 bytes (callers
// check first); the references are set to the texts' own slots, and each slot's tail (eight
// spaces, two zeros) is restored.
bool stub_settings_write(std::uint8_t* block, const StubSettings& settings);
// The length of crunched code without the no-op codes after its last instruction (operands
// that happen to have a no-op's value stay).
std::size_t crunched_code_length(const std::uint8_t* code, std::size_t length);
// The title's crunched code, as a block of layout 2 holds it.
std::vector<std::uint8_t> stub_settings_title_code(const StubSettings& settings);

// The fields of the block at spot.offset that a copy of the payload marker (01 56 54 51 01)
// overlaps, such as "title text" or "required free space and stop-on-damage flag"; empty when
// the block and the bytes around it hold no marker. The installer takes the first marker in
// its file for its payload, so a block that holds one hides the real payload behind it.
std::string stub_settings_marker_fields(const std::vector<std::uint8_t>& file, std::size_t offset,
                                        int layout);

// The name a text goes by in options and messages: "exit", "completion", "destination",
// "title", "contact".
const char* settings_text_name(SettingsText which);
