#include "tools/build_defaults.h"

#include <algorithm>
#include <filesystem>

#include "assets/shipped_screens.h"
#include "encode/crunch.h"
#include "platform/cp437.h"
#include "tools/cp437_text.h"
#include "tools/dos_names.h"
#include "tools/installer_file.h"

namespace {

// The block as the stub was shipped, taken before anything (a test's installer run) can change
// the linked-in copy.
const StubSettings shipped = stub_settings_read(settings_block, settings_layout);

// The title an installer gets when none is given: its file name without the extension, one
// space on each side, in code page 437 (what has no form there as '?'), within the slot.
std::string title_from_output(const std::string& output) {
    const std::string stem = std::filesystem::path(output).stem().string();
    std::string title = " ";
    for (std::size_t i = 0; i < stem.size() && title.size() < std::size_t(settings_text_max - 1);) {
        std::uint32_t code_point = 0;
        const int used = utf8_decode(stem.data() + i, stem.size() - i, &code_point);
        const int byte = used > 0 && code_point >= 0x20 && code_point != 0x7F
                             ? unicode_to_cp437(code_point)
                             : -1;
        title += byte < 0 ? '?' : char(byte);
        i += used > 0 ? std::size_t(used) : 1;
    }
    return title + " ";
}

std::string trimmed(const std::string& text) {
    const std::size_t first = text.find_first_not_of(' ');
    if (first == std::string::npos) return "";
    return text.substr(first, text.find_last_not_of(' ') - first + 1);
}

// A directory name from any text: the characters DOS names hold, upper-cased, at most eight.
std::string directory_name(const std::string& text) {
    std::string name;
    for (char c : ascii_upper(text))
        if (name.size() < 8 && valid_83_char(c)) name += c;
    return name;
}

std::string destination_from(const std::string& output, const std::string& title) {
    std::string name = directory_name(std::filesystem::path(output).stem().string());
    if (name.empty()) name = directory_name(trimmed(title).substr(0, trimmed(title).find(' ')));
    return "C:\\" + (name.empty() ? std::string("INSTALL") : name);
}

// text with the title in it when that fits the slot, else plain.
std::string naming(const std::string& title, const std::string& before, const std::string& after,
                   const char* plain) {
    const std::string made = before + title + after;
    // A title that spells the payload's marker is refused as the title; its copies must not be
    // what the refusal names.
    const unsigned char* marker = payload_marker_found;
    const bool marked =
        std::search(made.begin(), made.end(), marker, marker + payload_marker_bytes) != made.end();
    return title.empty() || marked || made.size() > std::size_t(settings_text_max) ? plain : made;
}

// The main screen with the title as its banner, shortened until it crunches into the room the
// stub's layout leaves it.
void draw_main_image(std::string banner, StubSettings& settings) {
    for (;;) {
        const ShippedScreen screen = main_screen_with_banner(banner.c_str());
        settings.main_image.resize(3 * crunch_raw_bytes + 16);
        settings.main_image.resize(std::size_t(crunch_screen(
            screen.bytes, settings.main_image.data(), int(settings.main_image.size()), 0)));
        if (stub_settings_room_problem(settings).empty() || banner.empty()) return;
        banner.pop_back();
    }
}

} // namespace

std::vector<MadeField> make_up_settings(const SettingsChoices& chosen, const std::string& output,
                                        StubSettings& settings) {
    std::vector<MadeField> made;
    auto left = [&](SettingsText which) {
        return !chosen.texts[int(which)] && settings.texts[int(which)] == shipped.texts[int(which)];
    };
    auto text = [&](SettingsText which, const char* key, const std::string& value,
                    const char* from) {
        settings.texts[int(which)] = value;
        made.push_back({key, cp437_to_utf8(value), from});
    };
    if (left(SettingsText::title))
        text(SettingsText::title, "title_text", title_from_output(output),
             "from the output's name");
    const std::string& title = settings.texts[int(SettingsText::title)];
    const std::string name = trimmed(title);
    if (left(SettingsText::destination))
        text(SettingsText::destination, "destination", destination_from(output, title),
             "from the output's name");
    if (left(SettingsText::exit))
        text(SettingsText::exit, "exit_text",
             naming(name, "", ": installation complete.", "Installation complete."),
             "from the title text");
    if (left(SettingsText::completion))
        text(SettingsText::completion, "completion_text",
             naming(name, " ", " is installed! ", " Installation complete! "),
             "from the title text");
    // Nobody's address is known: the damage warning then names no one (it asks nobody to be
    // contacted), which is nothing made up and so nothing to warn of.
    if (left(SettingsText::contact)) settings.texts[int(SettingsText::contact)].clear();
    if (!chosen.title_image && settings.title_image == shipped.title_image) {
        const ShippedScreen screen = plain_title_screen(name.c_str());
        std::copy(std::begin(screen.bytes), std::end(screen.bytes), settings.title_image.begin());
        made.push_back({"title_image", "the title text framed on a plain page", ""});
    }
    if (!chosen.main_image && settings.main_image == shipped.main_image) {
        draw_main_image(name, settings);
        made.push_back({"main_image", "the progress panel, with the title text as its banner", ""});
    }
    return made;
}

std::string option_of_key(const char* key) {
    std::string option = std::string("--") + key;
    for (char& c : option)
        if (c == '_') c = '-';
    return option;
}
