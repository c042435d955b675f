/*
 * Turns a user's choices for the installer stub into stub settings and writes them into a file's
 * bytes. Layers are merged from the lowest up, then applied to a StubSettings that already holds
 * the values to keep: texts pass through conversion and length checks, images through the two
 * loaders. Writing comes last, because the search for the payload marker needs the finished block.
 * The helpers that look for problems return a reason, with an empty string for none. Fields are
 * stored as they pass, so a failed apply leaves the earlier ones changed, and the settings are fit
 * to write only after it returns true.
 */
#include "tools/settings_choices.h"

#include <algorithm>
#include <climits>
#include <cstdio>
#include <filesystem>

#include "encode/crunch.h"
#include "tools/cp437_text.h"
#include "tools/dos_names.h"
#include "tools/host_file.h"
#include "tools/image_command.h"
#include "tools/preview.h"
#include "tools/stub_settings.h"

namespace {

constexpr std::uint8_t crunch_no_op = 0x1C;

using Bytes = std::vector<std::uint8_t>;

bool has_extension(const std::string& path, const char* ext) {
    std::string e = ascii_upper(std::filesystem::path(path).extension().string());
    return e == ext;
}

// The first control character (U+0001-U+001F, U+007F) of a UTF-8 text, as "U+0009 at character
// 5", or empty. In valid UTF-8 those bytes stand only for themselves.
std::string control_character(const std::string& utf8) {
    std::size_t characters = 0;
    for (char c : utf8) {
        // Where char is signed, a byte of 0x80 or more would be negative and pass for a control
        // character below.
        const auto byte = static_cast<unsigned char>(c);
        // Continuation bytes (10xxxxxx) are not counted, so the position is in characters, not
        // bytes: in "é" followed by a tab the bytes are C3 A9 09, and the tab is reported at
        // character 2.
        if ((byte & 0xC0) != 0x80) ++characters;
        if (byte >= 0x20 && byte != 0x7F) continue;
        char text[48];
        std::snprintf(text, sizeof text, "U+%04X at character %zu", unsigned(byte), characters);
        return text;
    }
    return "";
}

// One directory name of a destination: the 8.3 form that file names have.
std::string component_problem(const std::string& name) {
    // Splits at the first dot, so a second one lands in ext and is refused there: "A.B.C" gives
    // the stem "A" and the ext "B.C", which is short enough but holds a dot. A dot with nothing
    // after it, as in "GAMES.", is refused too, and so are "." and "..", whose stem is empty.
    const std::size_t dot = name.find('.');
    const std::string stem = name.substr(0, dot);
    const std::string ext = dot == std::string::npos ? "" : name.substr(dot + 1);
    if (stem.empty() || stem.size() > 8 || ext.size() > 3 || ext.find('.') != std::string::npos ||
        (dot != std::string::npos && ext.empty()))
        return "'" + cp437_to_utf8(name) + "' is not an 8.3 name";
    for (char c : stem + ext)
        if (!valid_83_char(c))
            return "'" + cp437_to_utf8(name) + "' has a character DOS names cannot hold: '" +
                   cp437_to_utf8(std::string(1, c)) + "'";
    return "";
}

// The installer writes the panel's values beside labels it never draws itself.
void warn_of_panel_gaps(const std::string& path, const std::uint8_t* cells, std::string* warning) {
    // cells must hold a whole raw screen. A gap is only a warning, and a complete panel leaves
    // *warning untouched, so the text in it means something only if the caller started with it
    // empty.
    if (warning == nullptr) return;
    RawScreen screen;
    std::copy(cells, cells + screen.size(), screen.begin());
    const std::string missing = panel_landmarks_missing(screen);
    if (!missing.empty())
        *warning = "main-screen image " + path +
                   " lacks the progress panel's labels and frame, beside which the installer "
                   "writes its values: " +
                   missing + " (start from sfxkit image --shipped --main -o MAIN.BIN)";
}

} // namespace

// The test is whether a field is set, not what it holds: an explicit false or an empty text in
// over still replaces the value below it. Merging must therefore run from the lowest layer to the
// highest.
void merge_settings_choices(SettingsChoices& into, const SettingsChoices& over) {
    for (int i = 0; i < settings_text_count; ++i)
        if (over.texts[i]) into.texts[i] = over.texts[i];
    if (over.required_free) into.required_free = over.required_free;
    if (over.stop_on_damage) into.stop_on_damage = over.stop_on_damage;
    if (over.overwrite_silently) into.overwrite_silently = over.overwrite_silently;
    if (over.title_image) into.title_image = over.title_image;
    if (over.main_image) into.main_image = over.main_image;
}

std::string destination_problem(const std::string& path) {
    if (path.empty()) return "it is empty";
    if (path.find('/') != std::string::npos)
        return "it holds a '/' (DOS paths use backslashes, and the installer takes no host path)";
    std::size_t at = 0;
    bool floppy = false;
    // A colon counts as a drive only in second place. The range test takes capitals alone, so the
    // path must be upper-cased before it comes here.
    if (path.size() >= 2 && path[1] == ':') {
        if (path[0] < 'A' || path[0] > 'Z') return "'" + path.substr(0, 2) + "' is not a drive";
        floppy = path[0] == 'A' || path[0] == 'B';
        at = 2;
    }
    // One leading backslash is skipped, so "C:", "C:\" and "\" pass with no directory at all,
    // while a second backslash reaches the loop as an empty name and is refused.
    if (at < path.size() && path[at] == '\\') ++at;
    bool directory = false;
    while (at < path.size()) {
        std::size_t end = path.find('\\', at);
        if (end == std::string::npos) end = path.size();
        if (end == at) return "it has two backslashes in a row";
        std::string why = component_problem(path.substr(at, end - at));
        if (!why.empty()) return why;
        directory = true;
        // Steps over the backslash. For "C:\GAMES\" the name ends at 8 and at becomes 9, the
        // length, so a trailing backslash ends the loop instead of counting as an empty name.
        // Without one, at ends one past the length, which also stops it.
        at = end + 1;
    }
    // Checked after the names, so "A:\" is accepted and "A:\NEW" is not.
    if (floppy && directory) return "the installer makes no directories on the drives A: and B:";
    return "";
}

bool apply_settings_choices(const SettingsChoices& c, StubSettings& s, std::string& error,
                            std::string* warning) {
    for (int i = 0; i < settings_text_count; ++i) {
        if (!c.texts[i]) continue;
        const std::string what =
            std::string("the ") + settings_text_name(SettingsText(i)) + " text";
        std::string cp437, why;
        if (!utf8_to_cp437_string(*c.texts[i], cp437, why)) {
            error = what + " " + why;
            return false;
        }
        // The installer puts its texts on the screen and the console as they are: a line end,
        // a tab or an escape would move the cursor or drive the terminal.
        const std::string control = control_character(*c.texts[i]);
        if (!control.empty()) {
            error = what + " has a control character (" + control + "); texts hold none";
            return false;
        }
        // Measured after the conversion, where a character is one byte; in UTF-8 an accented
        // letter would count twice.
        if (cp437.size() > std::size_t(settings_text_max)) {
            error = what + " is " + std::to_string(cp437.size()) +
                    " characters long; it holds at most " + std::to_string(settings_text_max);
            return false;
        }
        if (SettingsText(i) == SettingsText::destination) {
            // The field offers a longer default cut short, and would install somewhere else.
            if (cp437.size() > std::size_t(destination_field_max)) {
                error = what + " is " + std::to_string(cp437.size()) +
                        " characters long; the installer's destination field offers at most " +
                        std::to_string(destination_field_max);
                return false;
            }
            // The stub compares drive letters in capitals: a lower-case one could never be chosen.
            cp437 = ascii_upper(cp437);
            // Must follow the upper-casing, as the drive test knows capitals only. It also refuses
            // an empty destination, which the other texts are not checked for.
            why = destination_problem(cp437);
            if (!why.empty()) {
                error = what + " '" + cp437_to_utf8(cp437) +
                        "' is not a DOS path the installer can "
                        "use: " +
                        why +
                        "; give an optional drive letter and colon, then 8.3 names "
                        "separated by backslashes, such as C:\\GAMES\\NEW";
                return false;
            }
        }
        // Reached only when the text has passed its checks, so a refused text leaves its old value
        // in s.
        s.texts[i] = cp437;
    }
    if (c.required_free) {
        // The choice is 64 bits wide so that this test sees the number as given; cast first,
        // 2147483648 would turn negative.
        if (*c.required_free < 0 || *c.required_free > INT32_MAX) {
            error = "the required free space must be 0 to 2147483647 bytes, not " +
                    std::to_string(*c.required_free);
            return false;
        }
        s.required_free = std::int32_t(*c.required_free);
    }
    if (c.stop_on_damage) s.stop_on_damage = *c.stop_on_damage;
    if (c.overwrite_silently) s.overwrite_silently = *c.overwrite_silently;
    if (c.title_image) {
        // Loaded into a screen of its own, so that a file that fails to load leaves the old title
        // image in s.
        RawScreen screen;
        if (!load_title_image(*c.title_image, screen, error)) return false;
        std::copy(screen.begin(), screen.end(), s.title_image.begin());
    }
    if (c.main_image && !load_main_image(*c.main_image, s.main_image, error, warning)) return false;
    if (!c.title_image && !c.main_image) return true;
    // Judged once both images are in place, since the answer depends on the settings as a whole.
    // Without a new image the check is left to write_settings_checked, which reports the same
    // problem when the block cannot be written.
    const std::string problem = stub_settings_room_problem(s);
    if (problem.empty()) return true;
    std::string named;
    if (c.title_image) named = "title image " + *c.title_image;
    if (c.main_image)
        named += (named.empty() ? "" : " and ") + ("main-screen image " + *c.main_image);
    error = named + ": " + problem;
    return false;
}

bool write_settings_checked(std::vector<std::uint8_t>& file, std::size_t offset,
                            const StubSettings& settings, std::string& error) {
    // offset must point at a settings block inside file. When the marker check below fails, file
    // already holds the new block, so the caller must not save it after a false return.
    if (!stub_settings_write(file.data() + offset, settings)) {
        error = stub_settings_room_problem(settings);
        return false;
    }
    const std::string fields = stub_settings_marker_fields(file, offset, settings.layout);
    if (fields.empty()) return true;
    error = "the " + fields +
            " would put the payload marker (01 56 54 51 01) into the stub's settings, where the "
            "installer finds it before its payload and installs nothing; change the " +
            fields;
    return false;
}

bool load_title_image(const std::string& path, RawScreen& screen, std::string& error) {
    Bytes bytes;
    if (!read_whole_file(path, bytes, error, image_file_most_bytes)) return false;
    if (has_extension(path, ".ANS")) {
        screen = ansi_art_to_screen(bytes);
        return true;
    }
    // ANSI art returned above because it always yields a whole screen; raw bytes are copied as
    // they are, and a longer file would run past the end of screen.
    if (bytes.size() != screen.size()) {
        error = "title image " + path + " is " + std::to_string(bytes.size()) +
                " bytes; a raw screen (.BIN) has exactly 4000, or give ANSI art as .ANS";
        return false;
    }
    std::copy(bytes.begin(), bytes.end(), screen.begin());
    return true;
}

bool load_main_image(const std::string& path, std::vector<std::uint8_t>& code, std::string& error,
                     std::string* warning) {
    Bytes bytes;
    if (!read_whole_file(path, bytes, error, image_file_most_bytes)) return false;
    if (has_extension(path, ".ANS")) {
        const RawScreen art = ansi_art_to_screen(bytes);
        // From here ANSI art is handled as if its 4000 raw bytes had been read from a .BIN file.
        bytes.assign(art.begin(), art.end());
    }
    if (has_extension(path, ".BIN") || has_extension(path, ".ANS")) {
        if (bytes.size() != crunch_raw_bytes) {
            error = "main-screen image " + path + " is " + std::to_string(bytes.size()) +
                    " bytes; a raw screen (.BIN) has exactly 4000";
            return false;
        }
        // Room for the worst a screen can cost; whether it fits the stub is the caller's.
        code.resize(3 * crunch_raw_bytes + 16);
        // The first resize gives the cruncher its output room, 12016 bytes for a 4000-byte screen;
        // this one cuts the buffer to the length it reports.
        code.resize(std::size_t(crunch_screen(bytes.data(), code.data(), int(code.size()), 0)));
        warn_of_panel_gaps(path, bytes.data(), warning);
        return true;
    }
    // Code already crunched, less the no-op codes that padded it to its room.
    code.assign(bytes.begin(),
                bytes.begin() + std::ptrdiff_t(crunched_code_length(bytes.data(), bytes.size())));
    PreviewImage cells;
    // The length parameter is 16 bits and the file may be up to a megabyte, so it is capped: 65537
    // would otherwise wrap to 1. The cap affects only this decoding for the panel check; code
    // keeps its full length.
    uncrunch_cells(code.data(), std::uint16_t(std::min<std::size_t>(code.size(), 0xFFFF)), &cells);
    warn_of_panel_gaps(path, cells.cells, warning);
    return true;
}
