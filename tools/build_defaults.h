// The fields sfxkit build fills in for an author who left them to it, so that a plain installer
// speaks of its own program and never of the demo the stub's block ships with.
//
// Data model:
//   A field is left to build when neither the settings file nor an option sets it and the stub
//   still holds the value it was shipped with (a stub whose block someone changed keeps its
//   own). Each field build fills in becomes one MadeField: its TOML key, the value as the user
//   reads it (UTF-8) and where it came from, for the warning and the JSON summary.
//   What build makes, from the output's file name and the title:
//     title text       the output's name without its extension, a space either side
//     destination      C:\ and the output's name as a DOS directory: the characters 8.3 names
//                      hold, upper-cased, the first eight (frobsetup: C:\FROBSETU); else the
//                      title's first word so made; else C:\INSTALL
//     exit text        "TITLE: installation complete."
//     completion text  " TITLE is installed! "
//     contact text     left empty, and not told as made up: the stub's damage warning then
//                      asks the user to contact nobody
//     title screen     the title framed on a plain page, with the hint to press a key
//     main screen      the shipped panel and frame, with the title as the row-25 banner
//   TITLE is the title text without its outer spaces; a made text that would pass its slot's 64
//   characters falls back to the wording without the title.
#pragma once

#include <string>
#include <vector>

#include "tools/settings_choices.h"
#include "tools/stub_settings.h"

struct MadeField {
    const char* key;   // the TOML key: "title_text", "destination", ..., "main_image"
    std::string value; // a text in UTF-8; for an image, what it shows
    std::string from;  // for a text: "from the output's name", ...; empty for an image
};

// Fills in every field of settings (read from the stub, with chosen applied) that is left to
// build, as above, and says which.
std::vector<MadeField> make_up_settings(const SettingsChoices& chosen, const std::string& output,
                                        StubSettings& settings);

// The option that sets a field, by its TOML key ("--title-text", "--main-image").
std::string option_of_key(const char* key);
