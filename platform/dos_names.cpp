// DOS name comparison and the choice among host names.
#include "platform/dos_names.h"

#include <cstring>

namespace {

// The code page 437 letters that have both cases in the page, {small, capital}.
constexpr std::uint8_t case_pairs[][2] = {
    {0x81, 0x9A}, // ü Ü
    {0x82, 0x90}, // é É
    {0x84, 0x8E}, // ä Ä
    {0x86, 0x8F}, // å Å
    {0x87, 0x80}, // ç Ç
    {0x91, 0x92}, // æ Æ
    {0x94, 0x99}, // ö Ö
    {0xA4, 0xA5}, // ñ Ñ
};

} // namespace

std::uint8_t dos_fold(std::uint8_t byte) {
    if (byte >= 'a' && byte <= 'z') return static_cast<std::uint8_t>(byte - 0x20);
    for (const auto& pair : case_pairs)
        if (byte == pair[0]) return pair[1];
    return byte;
}

bool dos_name_byte_refused(std::uint8_t byte) {
    if (byte < 0x20) return true;
    return std::strchr("\"*+,/:;<=>?[\\]|", byte) != nullptr;
}

bool dos_names_equal(const char* a, const char* b) {
    for (;; ++a, ++b) {
        std::uint8_t x = dos_fold(static_cast<std::uint8_t>(*a));
        std::uint8_t y = dos_fold(static_cast<std::uint8_t>(*b));
        if (x != y) return false;
        if (x == 0) return true;
    }
}

void name_match_consider(NameMatch* match, const char* component, const char* spelling,
                         const char* host) {
    if (match->exact) return;
    if (std::strlen(host) >= host_name_bytes || std::strlen(spelling) >= host_name_bytes) return;
    bool exact = std::strcmp(spelling, component) == 0;
    if (!exact && (!dos_names_equal(spelling, component) ||
                   (match->host[0] && std::strcmp(host, match->host) >= 0)))
        return;
    std::strcpy(match->host, host); // both fit, as just seen
    std::strcpy(match->dos, spelling);
    match->exact = exact;
}
