#include "payload/entry_name.h"

#include "payload/format.h"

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

std::uint8_t capital(std::uint8_t c) {
    if (c >= 'a' && c <= 'z') return std::uint8_t(c - 0x20);
    for (const auto& pair : case_pairs)
        if (c == pair[0]) return pair[1];
    return c;
}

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

} // namespace

bool entry_name_acceptable(const char* name) {
    int part = 0; // bytes of the stem or the extension under way
    int limit = entry_name_stem_bytes;
    for (;; ++name) {
        std::uint8_t c = static_cast<std::uint8_t>(*name);
        if (c == 0 || c == '.') {
            if (part == 0) return false; // empty, nothing before or after the dot
            if (c == 0) return true;
            if (limit != entry_name_stem_bytes) return false; // a second dot
            limit = entry_name_extension_bytes;
            part = 0;
        } else if (refused(c) || ++part > limit) {
            return false;
        }
    }
}

bool entry_names_same(const char* a, const char* b) {
    for (;; ++a, ++b) {
        std::uint8_t x = capital(static_cast<std::uint8_t>(*a));
        if (x != capital(static_cast<std::uint8_t>(*b))) return false;
        if (x == 0) return true;
    }
}

std::uint16_t entry_name_hash(const char* name) {
    std::uint16_t h = 0;
    for (; *name; ++name) {
        auto c = static_cast<std::uint8_t>(*name);
        if (c < 0x80) h = std::uint16_t(h * 31 + (c & 0xDF));
    }
    return h;
}

bool earlier_entry_named(DosHandle payload, std::uint32_t first_header, std::uint32_t count,
                         const char* name) {
    std::uint32_t at = first_header;
    for (std::uint32_t i = 0; i < count; ++i) {
        unsigned char bytes[entry_header_bytes];
        EntryHeader earlier;
        if (dos_seek(payload, at, DosSeek::from_start) < 0 ||
            dos_read(payload, bytes, entry_header_bytes) != entry_header_bytes)
            return true;
        decode_entry_header(bytes, &earlier);
        if (entry_names_same(earlier.name, name)) return true;
        at += entry_header_bytes + earlier.compressed_size;
    }
    return false;
}
