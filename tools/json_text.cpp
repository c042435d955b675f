/*
 * Escapes quotes and backslashes after shown_host_text, so its \xNN stands in the JSON as \\xNN.
 */
#include "tools/json_text.h"

#include "tools/cp437_text.h"

std::string json_string(const std::string& text) {
    std::string out = "\"";
    for (char c : shown_host_text(text)) {
        if (c == '"' || c == '\\') out += '\\';
        out += c;
    }
    return out + "\"";
}
