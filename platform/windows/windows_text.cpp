// Texts to and from the UTF-16 of the system calls.
#include "platform/cp437.h"
#include "platform/windows/windows_platform.h"

int win_wide_from_cp437(const char* text, wchar_t* out, std::size_t capacity) {
    std::size_t n = 0;
    for (; text[n]; ++n) {
        if (n + 1 >= capacity) return -1;
        out[n] = wchar_t(cp437_to_unicode(std::uint8_t(text[n])));
    }
    if (capacity == 0) return -1;
    out[n] = 0;
    return int(n);
}

int win_wide_from_utf8(const char* text, wchar_t* out, std::size_t capacity) {
    std::size_t n = 0, length = 0;
    while (text[length]) ++length;
    for (std::size_t at = 0; at < length;) {
        std::uint32_t code_point;
        int used = utf8_decode(text + at, length - at, &code_point);
        if (used < 0 || n + 3 > capacity) return -1;
        if (code_point > 0xFFFF) {
            code_point -= 0x10000;
            out[n++] = wchar_t(0xD800 + (code_point >> 10));
            code_point = 0xDC00 + (code_point & 0x3FF);
        }
        out[n++] = wchar_t(code_point);
        at += std::size_t(used);
    }
    if (capacity == 0) return -1;
    out[n] = 0;
    return int(n);
}

int win_utf8_from_wide(const wchar_t* text, char* out, std::size_t capacity) {
    std::size_t n = 0;
    for (std::size_t at = 0; text[at]; ++at) {
        std::uint32_t code_point = std::uint16_t(text[at]);
        if (code_point >= 0xD800 && code_point < 0xDC00 && text[at + 1] >= 0xDC00 &&
            text[at + 1] < 0xE000) {
            code_point =
                0x10000 + ((code_point - 0xD800) << 10) + (std::uint16_t(text[at + 1]) - 0xDC00);
            ++at;
        }
        char bytes[utf8_max];
        int used = utf8_encode(code_point, bytes);
        if (used == 0) bytes[0] = '?', used = 1; // a lone surrogate
        if (n + std::size_t(used) + 1 > capacity) return -1;
        for (int i = 0; i < used; ++i) out[n++] = bytes[i];
    }
    if (capacity == 0) return -1;
    out[n] = 0;
    return int(n);
}
