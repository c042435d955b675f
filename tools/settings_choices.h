// The settings a user asks for, and the rules that build and settings -o share for them.
//
// Data model:
//   SettingsChoices  what the user asked for, field by field; an unset field keeps the value
//                    of the layer below. Layers, lowest first: the stub's own block, the TOML
//                    file (--config), the command line. Texts are UTF-8 here; images are paths.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "payload/settings.h"
#include "tools/ansi_art.h"
#include "tools/dos_names.h"

struct StubSettings;

struct SettingsChoices {
    std::array<std::optional<std::string>, settings_text_count> texts; // by SettingsText
    std::optional<std::int64_t> required_free;
    std::optional<bool> stop_on_damage;
    std::optional<bool> overwrite_silently;
    std::optional<std::string> title_image; // .BIN (4000 raw bytes) or .ANS
    std::optional<std::string> main_image;  // .BIN or .ANS (crunched here), or crunched
    NameTable names;                        // the settings file's [names] table
};

// Lays one layer over another: every field that over sets replaces into's (the names table
// stays into's: only the settings file has one).
void merge_settings_choices(SettingsChoices& into, const SettingsChoices& over);

// The settings rules that build and settings -o share: each text from UTF-8 to code page 437,
// within its slot and without control characters; the destination upper-cased, short enough
// for the installer's field and a DOS path (destination_problem); the free space within signed
// 32 bits; the images through the loaders below. On failure error names the field and why.
// A main-screen image without the progress panel's labels and frame is taken, and warning (when
// given) names the cells it lacks.
bool apply_settings_choices(const SettingsChoices& choices, StubSettings& settings,
                            std::string& error, std::string* warning = nullptr);
// Writes settings into the block at offset in file, then refuses (saying which field to change)
// when the block now holds the payload marker: the installer would find it before its payload.
bool write_settings_checked(std::vector<std::uint8_t>& file, std::size_t offset,
                            const StubSettings& settings, std::string& error);
// Why an upper-cased destination is no DOS path the installer can use, or empty. Accepted: an
// optional drive letter and colon, an optional backslash, then 8.3 names separated by single
// backslashes, optionally ending in one; no directory on A: or B:, where none is ever made.
std::string destination_problem(const std::string& path);

// The most bytes read from an image file. A screen is 4000 bytes raw and seldom more than a few
// kilobytes as ANSI art; anything near this size is no screen, and is refused before it is read.
constexpr std::uint64_t image_file_most_bytes = 1 << 20;

// The title image from a raw 4000-byte file or ANSI art (by the .ANS extension).
bool load_title_image(const std::string& path, RawScreen& screen, std::string& error);
// The main-screen image's code: a raw 4000-byte .BIN or ANSI art (.ANS) is crunched; any other
// file is taken as crunched bytes, the no-op codes after its last instruction left off.
// Whether it fits the stub is stub_settings_room_problem's to say. warning, when given, names
// the progress panel's cells the image lacks.
bool load_main_image(const std::string& path, std::vector<std::uint8_t>& code, std::string& error,
                     std::string* warning = nullptr);
