#include "payload/entry_name.h"

namespace {

// The code page 437 letters that have both cases in the page, {small, capital}.
constexpr std::uint8_t case_pairs[][2] = {
    {0x81, 0x9A}, // u diaeresis
    {0x82, 0x90}, // e acute
    {0x84, 0x8E}, // a diaeresis
    {0x86, 0x8F}, // a ring
    {0x87, 0x80}, // c cedilla
    {0x91, 0x92}, // ae
    {0x94, 0x99}, // o diaeresis
    {0xA4, 0xA5}, // n tilde
};

constexpr std::uint8_t refused_bytes[] = {'"', '*', '+', ',', '/',  ':', ';', '<',
                                          '=', '>', '?', '[', '\\', ']', '|'};

// Control codes and the bytes DOS refuses in names, with the space it pads them with. (A loop of
// its own: the DOS build has no string library.)
bool refused(std::uint8_t c) {
    if (c <= ' ') return true;
    for (std::uint8_t r : refused_bytes)
        if (c == r) return true;
    return false;
}

// The names DOS gives its devices, four bytes each: CON, PRN, AUX and NUL; COM and LPT only
// with a digit 1-9 after them, which the comparison takes as 0.
constexpr char device_names[] = "CON\0PRN\0AUX\0NUL\0COM\0LPT";
constexpr int plain_devices = 4;

// Whether the stem of `length` bytes is a device's name: DOS opens the device for it, in any
// directory and with any extension. (Device names are ASCII, so ASCII capitals will do.)
// Kept out of line, as three other small functions of the stub are: together 32 bytes smaller.
__attribute__((noinline)) bool names_device(const char* stem, int length) {
    bool numbered = length == 4 && stem[3] >= '1' && stem[3] <= '9';
    if (length != 3 && !numbered) return false;
    for (int d = numbered ? plain_devices : 0; d < (numbered ? 6 : plain_devices); ++d) {
        int i = 0;
        while (i < 3 && (stem[i] & 0xDF) == device_names[4 * d + i]) ++i;
        if (i == 3) return true;
    }
    return false;
}

} // namespace

bool entry_name_acceptable(const char* name) {
    int part = 0; // bytes of the stem or the extension under way
    int limit = entry_name_stem_bytes;
    for (;; ++name) {
        std::uint8_t c = static_cast<std::uint8_t>(*name);
        if (c == 0 || c == '.') {
            if (part == 0) return false; // empty, nothing before or after the dot
            if (limit == entry_name_stem_bytes && names_device(name - part, part)) return false;
            if (c == 0) return true;
            if (limit != entry_name_stem_bytes) return false; // a second dot
            limit = entry_name_extension_bytes;
            part = 0;
        } else if (refused(c) || ++part > limit) {
            return false;
        }
    }
}

std::uint8_t entry_name_capital(std::uint8_t c) {
    if (c >= 'a' && c <= 'z') return std::uint8_t(c - 0x20);
    for (const auto& pair : case_pairs)
        if (c == pair[0]) return pair[1];
    return c;
}

bool entry_names_same(const char* a, const char* b) {
    for (;; ++a, ++b) {
        std::uint8_t x = entry_name_capital(static_cast<std::uint8_t>(*a));
        if (x != entry_name_capital(static_cast<std::uint8_t>(*b))) return false;
        if (x == 0) return true;
    }
}
