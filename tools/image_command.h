// sfxkit image: a screen from one of the forms the installer's screens come in to a file to
// edit or to build with, and the check that a main screen still carries the progress panel.
//
// Data model:
//   ImageOptions   the source (ANSI art .ANS, a raw 4000-byte .BIN, a crunched .CRN, or an
//                  installer or stub, whose settings block holds both screens), or the screens
//                  that ship with the stub (shipped); which screen (the title, or with main the
//                  main screen); the output, a raw .BIN or ANSI art .ANS by its extension.
//   The main screen is written as its image holds it: the installer adds its title text on
//   row 1 when it draws the screen, so that text is never part of the file.
//   PanelLandmark  a stretch of cells (1-based, column first) of the shipped main screen that
//                  the progress panel relies on: its five labels, the bar's brackets and the
//                  frame. The installer writes only the values beside them, so a main screen
//                  without them shows bare numbers.
#pragma once

#include <ostream>
#include <string>

#include "tools/ansi_art.h"

namespace CLI {
class App;
}

struct ImageOptions {
    std::string source;   // empty with shipped
    bool shipped = false; // the stub's own screens instead of a source
    bool title = false;   // the title image, which is also the default
    bool main = false;    // the main screen
    std::string output;   // .BIN or .ANS
    bool quiet = false;   // no "wrote" line
};

// Registers the image subcommand. A failure throws CLI::RuntimeError with its status.
void add_image_command(CLI::App& app);

// Writes the screen; 0 on success, 1 on a failure (reported on err, nothing written).
int run_image(const ImageOptions& options, std::ostream& out, std::ostream& err);

// The landmarks of the progress panel that screen lacks in their cells (characters compared,
// colours free), as one text naming each with its cells; empty when all are there.
std::string panel_landmarks_missing(const RawScreen& screen);
