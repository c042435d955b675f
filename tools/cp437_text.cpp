/*
 * Moves text between UTF-8 and code page 437, and makes host text fit to print. Both readers of
 * UTF-8 advance by the length utf8_decode reports, and take zero or less to mean that no valid
 * sequence starts there. The conversion stops at such a byte, while the display form escapes it
 * and goes on.
 */
#include "tools/cp437_text.h"

#include <cstdint>
#include <cstdio>

#include "platform/cp437.h"

bool utf8_to_cp437_string(const std::string& utf8, std::string& out, std::string& error) {
    std::string result;
    for (std::size_t i = 0; i < utf8.size();) {
        std::uint32_t code_point = 0;
        int used = utf8_decode(utf8.data() + i, utf8.size() - i, &code_point);
        if (used <= 0) {
            error = "is not valid UTF-8 (at byte " + std::to_string(i + 1) + ")";
            return false;
        }
        // U+0000 is refused, so the result never holds a zero byte that would end a C string
        // early.
        int byte = code_point == 0 ? -1 : unicode_to_cp437(code_point);
        if (byte < 0) {
            char cp[16];
            std::snprintf(cp, sizeof cp, "U+%04X", unsigned(code_point));
            error = "has a character with no code page 437 form: '" + utf8.substr(i, used) + "' (" +
                    cp + ")";
            return false;
        }
        result.push_back(char(byte));
        i += std::size_t(used);
    }
    out = std::move(result);
    return true;
}

std::string ascii_upper(std::string text) {
    for (char& c : text)
        if (c >= 'a' && c <= 'z') c = char(c - 'a' + 'A');
    return text;
}

std::string shown_host_text(const std::string& text) {
    std::string out;
    for (std::size_t i = 0; i < text.size();) {
        std::uint32_t code_point = 0;
        const int used = utf8_decode(text.data() + i, text.size() - i, &code_point);
        if (used > 0 && code_point >= 0x20 && code_point != 0x7F &&
            !(code_point >= 0x80 && code_point < 0xA0)) {
            out.append(text, i, std::size_t(used));
            i += std::size_t(used);
            continue;
        }
        // Only one byte is consumed. U+0085, stored as C2 85, becomes \xC2 and then, as 85 alone
        // is invalid, \x85.
        char escape[8];
        std::snprintf(escape, sizeof escape, "\\x%02X",
                      unsigned(static_cast<unsigned char>(text[i])));
        out += escape;
        ++i;
    }
    return out;
}

std::string cp437_to_utf8(const std::string& cp437) {
    std::string out;
    for (char c : cp437) out += cp437_utf8(static_cast<std::uint8_t>(c));
    return out;
}
