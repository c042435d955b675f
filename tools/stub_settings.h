// The settings block of a stub or installer file, as the companion tool reads and rewrites it.
//
// Data model: StubSettings holds every field of the block (payload/settings.h gives the stored
// layout) in plain form: the five texts as code page 437 bytes (at most 64, no zero byte),
// the required free bytes, the two flags and both images. A file holds its block where the
// 16-byte tag occurs; the tag must occur exactly once, or the file is not one we can patch
// (none: not a stub of ours; two or more: we could patch the wrong copy).
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "payload/settings.h"

struct StubSettings {
    std::array<std::string, settings_text_count> texts; // indexed by SettingsText
    std::int32_t required_free = 0;
    bool stop_on_damage = false;
    bool overwrite_silently = false;
    std::array<std::uint8_t, settings_title_image_bytes> title_image{};
    std::array<std::uint8_t, settings_main_image_bytes> main_image{};
};

// Where the block starts in a file's bytes; error is empty on success and otherwise says why
// there is no single block to use.
struct SettingsSpot {
    std::size_t offset = 0;
    std::string error;
};
SettingsSpot stub_settings_find(const std::vector<std::uint8_t>& file);

StubSettings stub_settings_read(const std::uint8_t* block);
// Rewrites every field. Texts are cut to 64 bytes (callers check first); the references are
// set to the texts' own slots, and each slot's tail (eight spaces, two zeros) is restored.
void stub_settings_write(std::uint8_t* block, const StubSettings& settings);

// The fields of the block at offset that a copy of the payload marker (01 56 54 51 01) overlaps,
// such as "title text" or "required free space and stop-on-damage flag"; empty when the block
// and the bytes around it hold no marker. The installer takes the first marker in its file for
// its payload, so a block that holds one hides the real payload behind it.
std::string stub_settings_marker_fields(const std::vector<std::uint8_t>& file, std::size_t offset);

// The name a text goes by in options and messages: "exit", "completion", "destination",
// "title", "contact".
const char* settings_text_name(SettingsText which);
