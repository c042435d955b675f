/*
 * Binds the settings options to a SettingsFlags and turns those that were given into choices.
 * add_settings_flags must run first, then the parse, then settings_flags_choices, which reads the
 * stored option pointers without a null check. The flags object has to stay in place until the
 * parse is over, since the parser writes into its members.
 */
#include "tools/settings_options.h"

#include <CLI/CLI.hpp>

void add_settings_flags(CLI::App* cmd, SettingsFlags& flags,
                        const std::array<std::string, settings_text_count>& text_help,
                        const std::string& free_help) {
    static const char* const names[settings_text_count] = {
        "--exit-text", "--completion-text", "--destination", "--title-text", "--contact-text"};
    for (int i = 0; i < settings_text_count; ++i)
        flags.text_options.push_back(
            cmd->add_option(names[i], flags.texts[std::size_t(i)], text_help[std::size_t(i)]));
    flags.free_option = cmd->add_option("--required-free", flags.required_free, free_help);
    // The "!" makes the second name store false in the same bool.
    flags.stop_option = cmd->add_flag("--stop-on-damage,!--no-stop-on-damage", flags.stop,
                                      std::string("Stop at the first damaged file (or go on)"));
    flags.overwrite_option =
        cmd->add_flag("--overwrite,!--ask-overwrite", flags.overwrite,
                      std::string("Overwrite existing files without asking (or ask)"));
}

void settings_flags_choices(const SettingsFlags& flags, SettingsChoices& choices) {
    // The count tells a given option from a default, so an empty text or a 0 that was typed still
    // becomes a choice.
    for (std::size_t i = 0; i < flags.text_options.size(); ++i)
        if (flags.text_options[i]->count() > 0) choices.texts[i] = flags.texts[i];
    if (flags.free_option->count() > 0) choices.required_free = flags.required_free;
    if (flags.stop_option->count() > 0) choices.stop_on_damage = flags.stop;
    if (flags.overwrite_option->count() > 0) choices.overwrite_silently = flags.overwrite;
}
