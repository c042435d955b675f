// sfxkit image. Every source becomes the 2000 cells the installer would copy or decode to its
// screen; the output then takes them in one of the two forms build reads back as they are.
#include "tools/image_command.h"

#include <CLI/CLI.hpp>

#include <algorithm>
#include <cctype>
#include <cstring>

#include "assets/shipped_screens.h"
#include "payload/settings.h"
#include "tools/host_file.h"
#include "tools/inspect.h"
#include "tools/preview.h"
#include "tools/safe_file.h"
#include "tools/stub_settings.h"

namespace {

// Both corners are inclusive, so a single cell gives the same corner twice (34,10 and 34,10) and a
// label is one row high. The text in what goes into the warning as it stands.
struct PanelLandmark {
    const char* what;
    int x1, y1, x2, y2;
};

// The cells beside which the progress panel writes its values; the top edge between the
// corners carries the caption, which is free.
constexpr PanelLandmark panel_landmarks[] = {
    {"the label \"Current file    :\"", 12, 9, 28, 9},
    {"the label \"Percent complete:\"", 12, 10, 28, 10},
    {"the label \"Number          :\"", 12, 12, 28, 12},
    {"the label \"Current:\"", 36, 12, 43, 12},
    {"the label \"Of (total files):\"", 12, 13, 28, 13},
    {"the bar's \"[\"", 34, 10, 34, 10},
    {"the bar's \"]\"", 67, 10, 67, 10},
    {"the frame's top left corner", 9, 7, 9, 7},
    {"the frame's top right corner", 70, 7, 70, 7},
    {"the frame's left edge", 9, 8, 9, 14},
    {"the frame's right edge", 70, 8, 70, 14},
    {"the frame's bottom edge", 9, 15, 70, 15},
};

// Cells lie row by row, two bytes each with the character first, and the subtractions turn 1-based
// coordinates into an offset: on 80 columns (12,9) is byte 2 * (8 * 80 + 11) = 1302. Nothing
// checks the range, so x and y must lie on the screen.
std::uint8_t character_at(const std::uint8_t* cells, int x, int y) {
    return cells[2 * ((y - 1) * pc_columns + (x - 1))];
}

std::string cell_name(int x, int y) {
    return "(" + std::to_string(x) + "," + std::to_string(y) + ")";
}

// The length test comes first because it keeps text.end() - n inside the string; a text shorter
// than end simply does not match.
bool ends_with_ignoring_case(const std::string& text, const char* end) {
    const std::size_t n = std::strlen(end);
    return text.size() >= n &&
           std::equal(end, end + n, text.end() - std::ptrdiff_t(n), [](char a, char b) {
               // toupper is undefined for negative values, which a plain char can hold for bytes
               // above 0x7F, such as those of a UTF-8 path.
               return std::toupper(static_cast<unsigned char>(a)) ==
                      std::toupper(static_cast<unsigned char>(b));
           });
}

// The main screen's cells as its image holds them, before the installer adds its title text.
void main_image_cells(const std::uint8_t* image, std::size_t length, RawScreen& screen) {
    PreviewImage cells;
    // The cast keeps only the low 16 bits of length, so a caller has to refuse longer input first.
    uncrunch_cells(image, std::uint16_t(length), &cells);
    std::memcpy(screen.data(), cells.cells, screen.size());
}

// Returns "" once screen is filled, or the sentence to report. The content is looked at before the
// name: a settings tag decides first, then the extension, and the bare size last.
std::string load_screen(const ImageOptions& o, RawScreen& screen) {
    if (o.shipped) {
        // Only main is consulted; the title image is what remains, which is how it becomes the
        // default without a look at the title flag.
        ShippedScreen s = o.main ? shipped_main_screen() : shipped_title_screen();
        std::memcpy(screen.data(), s.bytes, screen.size());
        return "";
    }
    std::vector<std::uint8_t> bytes;
    std::string error = read_host_file(
        o.source, bytes, "an IMAGE.ANS, an IMAGE.BIN, an IMAGE.CRN, an installer or a stub");
    if (!error.empty()) return error;
    // An installer or stub is known by its tag, whatever its name. Once the tag is there, a
    // settings block that cannot be found is an error, and the later forms are not tried.
    if (holds_settings_tag(bytes)) {
        SettingsSpot spot = stub_settings_find(bytes);
        if (!spot.error.empty()) return o.source + ": " + spot.error;
        const StubSettings settings = stub_settings_read(bytes.data() + spot.offset, spot.layout);
        // The two images are stored differently: the main screen crunched, so it is decoded, and
        // the title image as raw cells, so it is copied.
        if (o.main)
            main_image_cells(settings.main_image.data(), settings.main_image.size(), screen);
        else
            std::memcpy(screen.data(), settings.title_image.data(), screen.size());
        return "";
    }
    // This has to precede the size test below, or ANSI art that happens to be 4000 bytes long
    // would be taken for a raw screen.
    if (ends_with_ignoring_case(o.source, ".ans")) {
        screen = ansi_art_to_screen(bytes);
        return "";
    }
    if (ends_with_ignoring_case(o.source, ".crn")) {
        // The decoder takes a 16-bit length: 65536 bytes would reach it as 0.
        if (bytes.size() > 0xFFFF)
            return o.source + ": " + std::to_string(bytes.size()) +
                   " bytes, more than a crunched screen can be (65535)";
        main_image_cells(bytes.data(), bytes.size(), screen);
        return "";
    }
    // Raw cells carry no signature, so the exact size identifies them and the file may have any
    // other name.
    if (bytes.size() == screen.size()) {
        std::copy(bytes.begin(), bytes.end(), screen.begin());
        return "";
    }
    return o.source + ": neither an installer or stub (no settings block), ANSI art (.ANS), a " +
           "crunched screen (.CRN), nor a raw 4000-byte screen (.BIN); it is " +
           std::to_string(bytes.size()) + " bytes";
}

// A parser callback returns nothing, so a failing status leaves as an exception; success just
// returns.
void finish(int status) {
    if (status != exit_sound) throw CLI::RuntimeError(status);
}

} // namespace

// The expected characters are read from the shipped main screen, so the table holds only
// positions. It must be kept in step with that screen: if a label moves there, its row in the
// table has to move too.
std::string panel_landmarks_missing(const RawScreen& screen) {
    const ShippedScreen shipped = shipped_main_screen();
    std::string missing;
    for (const PanelLandmark& m : panel_landmarks) {
        // One differing character is enough to report the whole landmark, once.
        bool whole = true;
        for (int y = m.y1; y <= m.y2; ++y)
            for (int x = m.x1; x <= m.x2; ++x)
                whole =
                    whole && character_at(screen.data(), x, y) == character_at(shipped.bytes, x, y);
        if (whole) continue;
        if (!missing.empty()) missing += ", ";
        missing += std::string(m.what) + " at " + cell_name(m.x1, m.y1);
        // A single cell is named once, as in "(34,10)"; a longer stretch gets both corners, as in
        // "(36,12)-(43,12)".
        if (m.x2 != m.x1 || m.y2 != m.y1) missing += "-" + cell_name(m.x2, m.y2);
    }
    return missing;
}

int run_image(const ImageOptions& o, std::ostream& out, std::ostream& err) {
    // True when both are given (true == true) and when neither is (false == false). The parser
    // excludes only the first case, so the second is caught here, as are both for a caller without
    // a command line.
    if (o.shipped == !o.source.empty()) {
        err << "sfxkit: image: give either a SOURCE or --shipped; see sfxkit image --help\n";
        return exit_usage;
    }
    // The extension alone picks the output form, and it is checked before the source is read, so a
    // bad output name costs no work.
    const bool as_art = ends_with_ignoring_case(o.output, ".ans");
    if (!as_art && !ends_with_ignoring_case(o.output, ".bin")) {
        err << "sfxkit: image: the output '" << o.output
            << "' must end in .BIN (a raw screen) or .ANS (ANSI art); see sfxkit image --help\n";
        return exit_usage;
    }
    RawScreen screen;
    std::string error = load_screen(o, screen);
    // The raw form is the starting value; ANSI art replaces it below once the screen is known to
    // have no cell that the format cannot hold.
    std::vector<std::uint8_t> bytes(screen.begin(), screen.end());
    if (error.empty() && as_art) {
        const std::string cells = ansi_unwritable_cells(screen);
        if (!cells.empty())
            error = o.output + ": ANSI art cannot hold the characters TAB, LF, CR and 0x1A, " +
                    "which the cells " + cells + " show; write a .BIN instead";
        else
            bytes = screen_to_ansi_art(screen);
    }
    // Through a temporary file renamed over the output: a failure leaves an older file whole.
    if (error.empty()) write_bytes_replacing(o.output, bytes, 0644, &error);
    // Failures of loading, of converting and of writing all end here, so each is reported once and
    // with the same status.
    if (!error.empty()) {
        err << "sfxkit: " << error << "\n";
        return exit_damaged;
    }
    if (!o.quiet)
        out << "wrote " << o.output << " (the " << (o.main ? "main screen" : "title image")
            << (as_art ? ", ANSI art" : ", 4000 raw bytes") << ")\n";
    // This is only a warning: the file is already written, the status stays 0, and quiet does not
    // silence it.
    if (o.main) {
        const std::string missing = panel_landmarks_missing(screen);
        if (!missing.empty())
            err << "sfxkit: warning: " << o.output
                << " lacks the progress panel's labels and frame, beside which the installer "
                   "writes its values: "
                << missing << "\n";
    }
    return exit_sound;
}

// The parser stores arguments straight into the options, long after this function has returned;
// the callback's copy of the shared pointer keeps them alive until then.
void add_image_command(CLI::App& app) {
    auto image = std::make_shared<ImageOptions>();
    CLI::App* cmd = app.add_subcommand(
        "image", "Write a screen as a raw .BIN or ANSI art .ANS, to edit or to build with");
    CLI::Option* source =
        cmd->add_option(
               "SOURCE", image->source,
               "ANSI art (.ANS), a raw 4000-byte .BIN, a crunched .CRN, an installer or a stub")
            ->type_name("");
    CLI::Option* shipped =
        cmd->add_flag("--shipped", image->shipped, "The screens that ship with the stub");
    // Giving both is refused while parsing; giving neither passes the parser and is left to
    // run_image.
    shipped->excludes(source);
    CLI::Option* title = cmd->add_flag("--title", image->title, "The title image (the default)");
    CLI::Option* main =
        cmd->add_flag("--main", image->main,
                      "The main screen, as its image holds it (the installer adds the title text)");
    title->excludes(main);
    cmd->add_option("-o,--output", image->output, "The file to write: NAME.BIN or NAME.ANS")
        ->type_name("FILE")
        ->required();
    cmd->add_flag("-q,--quiet", image->quiet, "No \"wrote\" line (warnings still show)");
    cmd->callback([image] { finish(run_image(*image, std::cout, std::cerr)); });
}
