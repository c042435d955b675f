#include "tools/toml_config.h"

#include <filesystem>
#include <toml++/toml.h>

namespace {

const char* const text_keys[settings_text_count] = {"exit_text", "completion_text", "destination",
                                                    "title_text", "contact_text"};

std::string relative_to(const std::string& config, const std::string& path) {
    std::filesystem::path p(path);
    if (p.is_absolute()) return path;
    return (std::filesystem::path(config).parent_path() / p).string();
}

} // namespace

bool toml_read_settings(const std::string& path, SettingsChoices& choices, std::string& error) {
    toml::table table;
    try {
        table = toml::parse_file(path);
    } catch (const toml::parse_error& e) {
        error = path + ": " + std::string(e.description()) + " (line " +
                std::to_string(e.source().begin.line) + ")";
        return false;
    }
    for (auto&& [key, node] : table) {
        const std::string k(key.str());
        auto wrong_type = [&](const char* want) {
            error = path + ": " + k + " must be " + want;
            return false;
        };
        bool known = false;
        for (int i = 0; i < settings_text_count; ++i) {
            if (k != text_keys[i]) continue;
            known = true;
            if (!node.is_string()) return wrong_type("a string");
            choices.texts[i] = node.value<std::string>();
        }
        if (known) continue;
        if (k == "required_free") {
            if (!node.is_integer()) return wrong_type("an integer");
            choices.required_free = node.value<std::int64_t>();
        } else if (k == "stop_on_damage" || k == "overwrite") {
            if (!node.is_boolean()) return wrong_type("true or false");
            (k == "overwrite" ? choices.overwrite_silently : choices.stop_on_damage) =
                node.value<bool>();
        } else if (k == "title_image" || k == "main_image") {
            if (!node.is_string()) return wrong_type("a string");
            (k == "title_image" ? choices.title_image : choices.main_image) =
                relative_to(path, *node.value<std::string>());
        } else {
            error = path + ": unknown key '" + k + "'";
            return false;
        }
    }
    return true;
}
