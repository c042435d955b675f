// Pieces of the JSON that sfxkit prints for scripts (--json).
#pragma once

#include <string>

// A JSON string literal of a text, quotes included. The text is taken as UTF-8: a byte that is
// not part of a valid sequence or a control character comes out as the text \xNN (as
// shown_host_text writes it), so the output is always valid JSON and valid UTF-8.
std::string json_string(const std::string& text);
