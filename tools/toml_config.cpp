#include "tools/toml_config.h"

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <toml++/toml.h>
#include <vector>

#include "tools/cli_text.h"

namespace {

// In the order of SettingsText, since the index found here is used for choices.texts.
const char* const text_keys[settings_text_count] = {"exit_text", "completion_text", "destination",
                                                    "title_text", "contact_text"};

// With the config at "cfg/game.toml", "title.ans" becomes "cfg/title.ans". A config path with no
// directory part leaves the image path as it was.
std::string relative_to(const std::string& config, const std::string& path) {
    std::filesystem::path p(path);
    if (p.is_absolute()) return path;
    return (std::filesystem::path(config).parent_path() / p).string();
}

} // namespace

bool toml_read_settings(const std::string& path, SettingsChoices& choices, std::string& error) {
    toml::table table;
    std::ifstream in(path, std::ios::binary);
    if (!in || std::filesystem::is_directory(path)) {
        error = path + ": cannot be read as a settings file: " +
                (in ? std::string("it is a folder") : std::string(std::strerror(errno)));
        return false;
    }
    try {
        table = toml::parse(in, path);
    } catch (const toml::parse_error& e) {
        const auto line = e.source().begin.line;
        const std::string what(e.description());
        error = path + (line > 0 ? ":" + std::to_string(line) : std::string()) + ": " + what +
                " (the settings file is TOML)";
        // DOS paths are full of backslashes, which start escapes in double quotes only.
        if (what.find("escape sequence") != std::string::npos)
            error += "; in double quotes a backslash starts an escape: write a DOS path in single "
                     "quotes, such as destination = 'C:\\FROB', or double each backslash";
        return false;
    }
    for (auto&& [key, node] : table) {
        const std::string k(key.str());
        const auto line = node.source().begin.line;
        const std::string at = path + (line > 0 ? ":" + std::to_string(line) : std::string());
        auto wrong_type = [&](const char* want) {
            error = at + ": " + k + " must be " + want;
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
        } else if (k == "names") {
            if (!node.is_table()) return wrong_type("a table of file names and 8.3 names");
            choices.names.path = path;
            for (auto&& [file, name] : *node.as_table()) {
                if (!name.is_string()) {
                    error = at + ": names." + std::string(file.str()) +
                            " must be a string, the 8.3 name to store the file under";
                    return false;
                }
                choices.names.names.emplace_back(std::string(file.str()),
                                                 *name.value<std::string>());
            }
        } else {
            std::vector<std::string> keys(std::begin(text_keys), std::end(text_keys));
            for (const char* other : {"required_free", "stop_on_damage", "overwrite", "title_image",
                                      "main_image", "names"})
                keys.push_back(other);
            const std::string near = closest_name(k, keys);
            error = at + ": unknown key '" + k + "'" +
                    (near.empty() ? "" : " (did you mean " + near + "?)") +
                    "; the keys are exit_text, completion_text, "
                    "destination, title_text, contact_text, required_free, stop_on_damage, "
                    "overwrite, title_image, main_image and [names]";
            return false;
        }
    }
    return true;
}
