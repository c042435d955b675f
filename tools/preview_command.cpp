/*
 * Turns the options of a preview run into one screen and sends it to a PNG or a terminal. The
 * first failure stays in error, and each later step runs only while that is empty.
 */
#include "tools/inspect.h"

#include "tools/preview.h"

int run_preview(const PreviewOptions& options, std::ostream& out, std::ostream& err) {
    PreviewImage image;
    PreviewScreen which = options.main ? PreviewScreen::main : PreviewScreen::title;
    std::string error;
    if (!options.screen.empty() && !preview_screen_named(options.screen, &which))
        error = "no screen is called " + options.screen;
    if (error.empty()) error = load_preview(options.source, which, &image);
    if (error.empty()) {
        if (!options.png.empty()) {
            error = write_preview_png(image, options.png);
            if (error.empty()) out << options.png << ": 640x400 PNG\n";
        } else {
            // show_preview bypasses this stream, so buffered text must go out first.
            out.flush();
            error = show_preview(image, options.terminal);
        }
    }
    if (error.empty()) return exit_sound;
    err << "sfxkit: " << error << "\n";
    return exit_damaged;
}
