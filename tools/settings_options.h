// The command-line options that set settings fields (the texts, the free space and the two
// flags), which build and settings take alike, so that a copy changes exactly as a build would.
//
// Data model:
//   SettingsFlags  the values the parser writes, and the options it wrote them through: only
//                  an option that was given becomes a choice, the rest keep the layer below.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "tools/settings_choices.h"

namespace CLI {
class App;
class Option;
} // namespace CLI

struct SettingsFlags {
    std::array<std::string, settings_text_count> texts;
    std::int64_t required_free = 0;
    std::vector<CLI::Option*> text_options; // by SettingsText
    CLI::Option* free_option = nullptr;
    CLI::Option* stop_option = nullptr; // and its opposite
    CLI::Option* no_stop_option = nullptr;
    CLI::Option* overwrite_option = nullptr;
    CLI::Option* ask_option = nullptr;
    CLI::App* command = nullptr; // which knows the order they came in
};

// Adds --exit-text ... --contact-text (with text_help, by SettingsText), --required-free (with
// free_help), --stop-on-damage/--no-stop-on-damage and --overwrite/--ask-overwrite to cmd.
void add_settings_flags(CLI::App* cmd, SettingsFlags& flags,
                        const std::array<std::string, settings_text_count>& text_help,
                        const std::string& free_help);

// The options that were given, as choices.
void settings_flags_choices(const SettingsFlags& flags, SettingsChoices& choices);
