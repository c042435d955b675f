// Previews of the installer's two screens: in the terminal through the stub's own renderer, or
// as a PNG drawn by libansilove with the PC's 8x16 font and palette.
//
// Data model:
//   PreviewImage   the 80x25 screen as the stub would show it: 4000 bytes, a code page 437
//                  character and a PC attribute per cell, row by row (the layout of the text
//                  screen and of a raw .BIN image).
//   PreviewScreen  which screen of an installer: the title image (raw cells); the main screen
//                  (the crunched image, then the title text on row 1 at 0x1E from column
//                  (80 - length) / 2, as the stub draws it); or, over the main screen, the
//                  destination field with the destination offered, the overwrite question for
//                  the first entry, the progress panel halfway through the first entry, and the
//                  completion box or the damage warning over the panel as the last entry left
//                  it. These are drawn by the installer's own code into the grid, with the
//                  texts of the installer's settings block.
//   PreviewEntries what the panel and the question name: the trailer's entry count and the
//                  first and last entries' names and sizes (an installer's own; for a stub
//                  without payload, one README.TXT of 1000 bytes).
//   sources        an installer or a stub (anything holding the settings block), a raw
//                  4000-byte .BIN image, or an .ANS text with ANSI colour sequences, read as
//                  build reads it (tools/ansi_art.h); what a file is goes by its content first
//                  (the settings block), then its name.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "platform/pc.h"

struct StubSettings;

struct PreviewImage {
    std::uint8_t cells[pc_screen_bytes];
};

enum class PreviewScreen { title, main, field, overwrite, progress, complete, damaged };

// The names --screen takes, in the order of PreviewScreen.
extern const char* const preview_screen_names[7];
// False when name is none of them.
bool preview_screen_named(const std::string& name, PreviewScreen* out);

struct PreviewEntries {
    std::uint16_t count = 1;
    std::string first_name = "README.TXT", last_name = "README.TXT"; // code page 437
    std::uint32_t first_size = 1000, last_size = 1000;
};

// Reads the screen to preview from a file; returns an empty string or the reason it cannot.
std::string load_preview(const std::string& path, PreviewScreen which, PreviewImage* out);
// The same for the settings of a block of either layout (tools/stub_settings.h). The drawn
// screens use the grid of the PC layer (pc_text_memory) and put back what it held.
void preview_from_settings(const StubSettings& settings, PreviewScreen which, PreviewImage* out,
                           const PreviewEntries& entries = PreviewEntries());

// Decodes a crunched image over cells that start as blanks on light grey, with the stub's own
// decoder (an image that ends inside an instruction stops there; cells past the screen are
// dropped).
void uncrunch_cells(const std::uint8_t* image, std::uint16_t length, PreviewImage* out);

// Renders the screen into a PNG of 640x400 pixels; an empty string or the reason it failed. A
// cell with the blink bit (7) shows as the terminal preview and the PC show it in the phase
// where its character is seen: the foreground over the dark background of bits 4-6, never a
// bright background.
std::string write_preview_png(const PreviewImage& image, const std::string& png_path);

// The bytes that show the screen on an ANSI terminal (colours and glyphs by the terminal style
// of the environment), from a cleared screen; the caller decides how to present them.
std::string preview_terminal_frame(const PreviewImage& image);
// Shows the screen on the terminal at fd and waits for a key when fd is a terminal (on the
// alternate screen, which is left again); on anything else just writes the frame.
std::string show_preview(const PreviewImage& image, int fd);
