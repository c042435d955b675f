#include "tools/inspect.h"

#include <sys/stat.h>

#include <algorithm>
#include <iomanip>
#include <sstream>

#include "tools/cp437_text.h"
#include "tools/host_file.h"
#include "tools/json_text.h"
#include "tools/preview.h"
#include "tools/report_format.h"
#include "tools/safe_file.h"
#include "tools/stub_settings.h"
#include "tools/toml_config.h"

namespace {

// A stub's settings block lies in the stub, which ends before the payload's marker within the
// installer's first 40000 bytes: only that head is read, and a copy streams the rest across, so
// an installer of any size costs the same memory.
constexpr std::size_t settings_head_bytes = 64 * 1024;

// The message is also the status: read_host_file_head returns an empty string on success, so
// *error is overwritten either way.
bool read_bytes(const std::string& path, std::vector<std::uint8_t>* bytes, std::string* error) {
    *error = read_host_file_head(path, *bytes, "an installer or stub file", settings_head_bytes);
    return error->empty();
}

void print_settings(const StubSettings& s, std::ostream& out) {
    const char* labels[settings_text_count] = {"exit text", "completion text", "destination",
                                               "title text", "contact text"};
    for (int i = 0; i < settings_text_count; ++i)
        out << std::left << std::setw(26) << labels[i] << "\"" << cp437_to_utf8(s.texts[i])
            << "\"\n";
    out << std::setw(26) << "required free" << s.required_free << " bytes\n"
        << std::setw(26) << "stop on damage" << (s.stop_on_damage ? "yes" : "no") << "\n"
        << std::setw(26) << "overwrite without asking" << (s.overwrite_silently ? "yes" : "no")
        << "\n"
        << std::setw(26) << "settings layout" << s.layout << " (" << stub_settings_bytes(s.layout)
        << " bytes)\n";
    if (s.layout == 1) {
        out << std::setw(26) << "title image" << settings_title_raw_bytes << " bytes, raw\n"
            << std::setw(26) << "main-screen image" << s.main_image.size() << " of "
            << settings_v1_main_bytes << " bytes, crunched\n";
    } else {
        const std::size_t title = stub_settings_title_code(s).size();
        out << std::setw(26) << "title image" << title << " bytes, crunched\n"
            << std::setw(26) << "main-screen image" << s.main_image.size() << " bytes, crunched\n"
            << std::setw(26) << "screen pool" << title + s.main_image.size() << " of "
            << settings_pool_code_bytes << " bytes used\n";
    }
    out << std::right;
}

// cells must point to at least pc_screen_bytes readable bytes. The "wrote" line comes out after a
// successful write, and settings_body later searches for it to learn which exports succeeded.
bool export_image(const std::string& path, const std::uint8_t* cells, std::ostream& out,
                  std::string* error) {
    std::vector<std::uint8_t> bytes(cells, cells + pc_screen_bytes);
    if (!write_bytes_replacing(path, bytes, 0644, error)) return false;
    out << "wrote " << path << "\n";
    return true;
}

// The TOML layer first, the command line over it.
bool gather_changes(const SettingsOptions& o, SettingsChoices* changes, std::string* error) {
    if (!o.config.empty() && !toml_read_settings(o.config, *changes, *error)) return false;
    merge_settings_choices(*changes, o.changes);
    // With an output path these two options are choices of images for the copy; without one,
    // settings_body takes the same options as the paths to export to.
    if (!o.title_image.empty()) changes->title_image = o.title_image;
    if (!o.main_image.empty()) changes->main_image = o.main_image;
    return true;
}

// The fields under the settings file's own keys, the texts in UTF-8.
std::string settings_json(const StubSettings& s) {
    static const char* const keys[settings_text_count] = {
        "exit_text", "completion_text", "destination", "title_text", "contact_text"};
    std::string out = "{";
    for (int i = 0; i < settings_text_count; ++i)
        out += std::string(i ? ", " : "") + "\"" + keys[i] +
               "\": " + json_string(cp437_to_utf8(s.texts[i]));
    out += ", \"required_free\": " + std::to_string(s.required_free) +
           ", \"stop_on_damage\": " + (s.stop_on_damage ? "true" : "false") +
           ", \"overwrite\": " + (s.overwrite_silently ? "true" : "false") +
           ", \"layout\": " + std::to_string(s.layout) + "}";
    return out;
}

int settings_body(const SettingsOptions& options, Report& report, std::ostream& out,
                  std::ostream& err) {
    std::vector<std::uint8_t> bytes;
    std::string error;
    if (!read_bytes(options.installer, &bytes, &error)) {
        err << "sfxkit: " << error << "\n";
        return exit_damaged;
    }
    SettingsSpot spot = stub_settings_find(bytes);
    if (!spot.error.empty()) {
        err << "sfxkit: " << options.installer << " " << spot.error << "\n";
        return exit_damaged;
    }
    StubSettings settings = stub_settings_read(bytes.data() + spot.offset, spot.layout);
    const SettingsChoices& c = options.changes;
    bool asked = !options.config.empty() || c.required_free || c.stop_on_damage ||
                 c.overwrite_silently ||
                 std::any_of(c.texts.begin(), c.texts.end(), [](auto& t) { return bool(t); });
    if (options.output.empty() && asked) {
        err << "sfxkit: settings: changes need -o OUTPUT, the copy to write them to\n";
        return exit_usage;
    }
    std::ostringstream wrote; // the "wrote" lines, which -q leaves out
    if (options.output.empty()) {
        report.settings = settings_json(settings);
        print_settings(settings, out);
        PreviewImage main;
        uncrunch_cells(settings.main_image.data(), std::uint16_t(settings.main_image.size()),
                       &main);
        bool ok = (options.title_image.empty() ||
                   export_image(options.title_image, settings.title_image.data(), wrote, &error)) &&
                  (options.main_image.empty() ||
                   export_image(options.main_image, main.cells, wrote, &error));
        for (const std::string* p : {&options.title_image, &options.main_image})
            if (!p->empty() && wrote.str().find("wrote " + *p + "\n") != std::string::npos)
                report.written.push_back(*p);
        if (!options.quiet) out << wrote.str();
        if (ok) return exit_sound;
        err << "sfxkit: " << error << "\n";
        return exit_damaged;
    }
    SettingsChoices changes;
    struct stat st;
    mode_t mode = stat(options.installer.c_str(), &st) == 0 ? st.st_mode & 07777 : 0755;
    // Only the block's bytes change: the stub's code and the payload stay as they were.
    std::string warning;
    if (!gather_changes(options, &changes, &error) ||
        !apply_settings_choices(changes, settings, error, &warning) ||
        !write_settings_checked(bytes, spot.offset, settings, error)) {
        err << "sfxkit: " << error << "\n";
        return exit_damaged;
    }
    if (!warning.empty()) err << "sfxkit: warning: " << warning << "\n";
    if (!write_head_and_rest_replacing(options.output, bytes, options.installer, mode, &error)) {
        err << "sfxkit: " << error << "\n";
        return exit_damaged;
    }
    report.settings = settings_json(settings);
    report.written.push_back(options.output);
    if (!options.quiet) out << "wrote " << options.output << "\n";
    return exit_sound;
}

} // namespace

int run_settings(const SettingsOptions& options, std::ostream& out, std::ostream& err) {
    // The body fills this same object through the lambda's reference while run_reported is at
    // work, so it has to live until that call returns.
    Report report{"settings", options.installer, {}, {}, ""};
    return run_reported(options.json, report, out, err, [&](std::ostream& o, std::ostream& e) {
        return settings_body(options, report, o, e);
    });
}
