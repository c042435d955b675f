// Texts given in UTF-8 (options, the TOML file, file names) on their way into code page 437, and
// code page 437 texts on their way out to be shown.
#pragma once

#include <string>

// Converts a UTF-8 text to code page 437 bytes. On failure returns false and says why in error
// (a malformed sequence, or the first character that has no code page 437 form, with its code
// point), leaving out unchanged.
bool utf8_to_cp437_string(const std::string& utf8, std::string& out, std::string& error);

// ASCII letters to capitals, every other byte as it is (code page 437 letters above 0x7F
// have no one upper-case form that DOS agrees on).
std::string ascii_upper(std::string text);

// A host text (a path, a file name: bytes that are UTF-8 by convention) as it can be printed:
// valid UTF-8 as it is, each byte that is not part of a valid sequence and each control
// character as \xNN, so that a message never carries a broken character or a terminal code.
std::string shown_host_text(const std::string& text);

// A code page 437 text as UTF-8, each byte as the glyph the PC shows for it: stored names (in
// messages; archive names are code page 437 bytes, or plain ASCII) and the settings' texts.
std::string cp437_to_utf8(const std::string& cp437);
