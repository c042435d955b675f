// The TOML file of sfxkit build (--config): every settings field in one place.
//
//   exit_text = "..."          completion_text = "..."     destination = "C:\\GAMES\\NEW"
//   title_text = " Name 1.0 "  contact_text = "..."
//   required_free = 500000     stop_on_damage = true       overwrite = true
//   title_image = "title.ans"  main_image = "main.bin"
//   [names]                    the 8.3 names to store files under, by each file's own name
//   "my long file.txt" = "LONGFILE.TXT"
//
// Image paths are taken relative to the TOML file's own directory. Unknown keys and values of
// the wrong type are refused, so that a misspelt key cannot silently leave a default in place.
#pragma once

#include <string>

#include "tools/build.h"

bool toml_read_settings(const std::string& path, SettingsChoices& choices, std::string& error);
