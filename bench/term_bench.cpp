// What the terminal costs: bytes sent for the first drawing of the main screen and for one
// progress step, in 16 and 24-bit colour and as ASCII, and the time to present a full screen.
// The screens are drawn by the interface itself on the test double; the renderer turns them
// into the bytes the host would write. Prints figures; asserts nothing.
#include <chrono>
#include <cstdio>
#include <cstring>
#include <vector>

#include "platform/host/term_render.h"
#include "platform/pc.h"
#include "tests/support/settings_screens.h"
#include "textui/images.h"
#include "textui/panel.h"

namespace {

constexpr PcCursor hidden{0, 0, 0x20, 0};

struct Styles {
    const char* name;
    TermStyle style;
};

constexpr Styles styles[] = {
    {"16 colours, UTF-8", {false, true, false, false}},
    {"24-bit colour, UTF-8", {true, true, false, false}},
    {"16 colours, ASCII", {false, false, false, false}},
};

std::vector<std::uint8_t> grid_now() {
    return std::vector<std::uint8_t>(pc_text_memory(), pc_text_memory() + pc_screen_bytes);
}

} // namespace

int main() {
    std::vector<char> out(term_frame_capacity);
    draw_settings_main_screen();
    set_panel_entry_count(12);
    std::vector<std::uint8_t> main_screen = grid_now();
    show_entry(3, "README.TXT");
    show_status(1);
    show_progress(8192, 100000);
    std::vector<std::uint8_t> entry_shown = grid_now();
    show_progress(16384, 100000);
    std::vector<std::uint8_t> one_step = grid_now();

    std::printf("%-22s %12s %12s %12s\n", "", "main screen", "new entry", "progress step");
    for (const Styles& s : styles) {
        TermView view{};
        std::size_t first = term_render(&view, main_screen.data(), hidden, s.style, out.data());
        std::size_t entry = term_render(&view, entry_shown.data(), hidden, s.style, out.data());
        std::size_t step = term_render(&view, one_step.data(), hidden, s.style, out.data());
        std::printf("%-22s %10zu B %10zu B %10zu B\n", s.name, first, entry, step);
    }

    // A full present: the whole main screen from an unknown terminal, many times over.
    for (const Styles& s : styles) {
        constexpr int rounds = 20000;
        std::size_t bytes = 0;
        auto start = std::chrono::steady_clock::now();
        for (int i = 0; i < rounds; ++i) {
            TermView view{};
            bytes += term_render(&view, main_screen.data(), hidden, s.style, out.data());
        }
        double seconds =
            std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        std::printf("full present, %-22s %8.2f us per screen (%zu bytes)\n", s.name,
                    seconds / rounds * 1e6, bytes / rounds);
    }
    return 0;
}
