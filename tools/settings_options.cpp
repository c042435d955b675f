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
    // Each side its own flag, so that help shows no "{false}" beside the name that says no.
    const std::string stop = "Stop at the first damaged file (the shipped stub's way)";
    const std::string go_on = "Go on with the other files after a damaged one";
    const std::string overwrite =
        "Overwrite existing files without asking (the shipped stub's way)";
    const std::string ask = "Ask before replacing each existing file";
    flags.stop_option = cmd->add_flag("--stop-on-damage", stop);
    flags.no_stop_option = cmd->add_flag("--no-stop-on-damage", go_on);
    flags.overwrite_option = cmd->add_flag("--overwrite", overwrite);
    flags.ask_option = cmd->add_flag("--ask-overwrite", ask);
    flags.command = cmd;
}

void settings_flags_choices(const SettingsFlags& flags, SettingsChoices& choices) {
    for (std::size_t i = 0; i < flags.text_options.size(); ++i)
        if (flags.text_options[i]->count() > 0) choices.texts[i] = flags.texts[i];
    if (flags.free_option->count() > 0) choices.required_free = flags.required_free;
    // The one of a pair given last wins, as a later option wins over an earlier one.
    for (const CLI::Option* given : flags.command->parse_order()) {
        if (given == flags.stop_option || given == flags.no_stop_option)
            choices.stop_on_damage = given == flags.stop_option;
        if (given == flags.overwrite_option || given == flags.ask_option)
            choices.overwrite_silently = given == flags.overwrite_option;
    }
}
