// Fuzz target: ANSI art as users hand it to sfxkit build (a .ANS title image).
//
// Checks, beyond AddressSanitizer's view of the parser: ansi_strip_sauce gives a prefix of the
// art; and art of plain printable ASCII alone (no control byte, no SAUCE record) lands cell by
// cell in light grey on black, the rest of the screen light grey spaces. The writer: every
// screen the reader gives, and the input's first 4000 bytes taken as raw cells, come back cell
// for cell through screen_to_ansi_art when it can hold them.
#include <algorithm>
#include <cstdint>
#include <vector>

#include "fuzz/fuzz_check.h"
#include "tools/ansi_art.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::vector<std::uint8_t> art(data, data + size);
    const std::vector<std::uint8_t> stripped = ansi_strip_sauce(art);
    FUZZ_CHECK(stripped.size() <= art.size());
    FUZZ_CHECK(std::equal(stripped.begin(), stripped.end(), art.begin()));

    const RawScreen screen = ansi_art_to_screen(art);

    const char sauce[] = "SAUCE";
    bool plain = std::search(art.begin(), art.end(), sauce, sauce + 5) == art.end();
    for (std::size_t i = 0; i < size && plain; ++i) plain = data[i] >= 0x20 && data[i] < 0x7F;
    // The reader never leaves a cell that art cannot hold.
    FUZZ_CHECK(ansi_unwritable_cells(screen).empty());
    FUZZ_CHECK(ansi_art_to_screen(screen_to_ansi_art(screen)) == screen);
    if (size >= 4000) {
        RawScreen raw;
        std::copy(data, data + raw.size(), raw.begin());
        if (ansi_unwritable_cells(raw).empty())
            FUZZ_CHECK(ansi_art_to_screen(screen_to_ansi_art(raw)) == raw);
    }

    if (plain) {
        for (std::size_t cell = 0; cell < 2000; ++cell) {
            const std::uint8_t expected = cell < size ? data[cell] : ' ';
            FUZZ_CHECK(screen[2 * cell] == expected);
            FUZZ_CHECK(screen[2 * cell + 1] == 0x07);
        }
    }
    return 0;
}
