// The names DOS compares and refuses, and the choice of the host name that answers a DOS name.
//
// Data model:
//   folding     ASCII letters and the accented letters code page 437 has in both cases compare
//               as their capitals; every other byte is itself.
//   NameMatch   the best candidate so far for one DOS name in one host directory: the caller's
//               two buffers of host_name_bytes, for the host name (UTF-8) and its code page 437
//               spelling, both "" while none is found; exact once the spelling equals the name
//               byte for byte, which ends the search. Otherwise the smallest host name in byte
//               order wins among those that fold alike (a directory lists in no order; this
//               keeps the choice stable).
//   host names  a directory may hold names longer than any buffer here (a user-space file
//               system may give 1024 bytes): a name that does not fit is no candidate.
#pragma once

#include <cstddef>
#include <cstdint>

constexpr std::size_t host_name_bytes = 256;

struct NameMatch {
    char* host;
    char* dos;
    bool exact;
};

std::uint8_t dos_fold(std::uint8_t byte);
// Case-insensitive equality of two code page 437 names as DOS compares them.
bool dos_names_equal(const char* a, const char* b);
// True for a byte DOS refuses in file names.
bool dos_name_byte_refused(std::uint8_t byte);

// Weighs one host name (host, UTF-8) and its spelling (code page 437) for the DOS name
// component, and takes it into the match when it is the better candidate.
void name_match_consider(NameMatch* match, const char* component, const char* spelling,
                         const char* host);
