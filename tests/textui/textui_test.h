// Shared pieces of the text-interface tests: a fixture on a fresh double with an empty key
// reader, direct reads of the double's colour buffer (independent of cell_address), and a way
// to look at the screen while a modal screen waits for a key.
#pragma once

#include <cstdint>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "platform/double/test_double.h"
#include "platform/pc.h"
#include "tests/support/test_support.h"
#include "textui/screen.h"

class TextuiTest : public PlatformTest {
  protected:
    void SetUp() override {
        PlatformTest::SetUp();
        reset_key_reader();
    }
};

inline std::uint8_t* grid() {
    return double_colour_memory();
}
inline std::uint8_t char_at(int x, int y) {
    return grid()[((y - 1) * 80 + (x - 1)) * 2];
}
inline std::uint8_t attr_at(int x, int y) {
    return grid()[((y - 1) * 80 + (x - 1)) * 2 + 1];
}

// Every cell the same: a background that no routine under test writes by itself.
inline void fill_grid(std::uint8_t character, std::uint8_t attribute) {
    for (int i = 0; i < pc_screen_bytes; i += 2) {
        grid()[i] = character;
        grid()[i + 1] = attribute;
    }
}

// A screen where every cell differs from its neighbours, so a misplaced write shows.
inline void fill_grid_pattern() {
    for (int i = 0; i < pc_screen_bytes / 2; ++i) {
        grid()[2 * i] = static_cast<std::uint8_t>('!' + i % 90);
        grid()[2 * i + 1] = static_cast<std::uint8_t>(1 + i % 7);
    }
}

inline std::vector<std::uint8_t> grid_copy() {
    return std::vector<std::uint8_t>(grid(), grid() + pc_screen_bytes);
}

// The screen and cursor as they were when a routine first asked for a key beyond its script.
struct KeyWait {
    bool reached = false;
    std::vector<std::uint8_t> screen;
    PcCursor cursor{};
};

namespace textui_test_detail {
inline KeyWait* capture_target = nullptr;
inline void capture(const char*) {
    if (capture_target == nullptr || capture_target->reached) return;
    capture_target->reached = true;
    capture_target->screen = grid_copy();
    capture_target->cursor = pc_get_cursor();
}
inline void fail(const char* message) {
    ADD_FAILURE() << "test double: " << message;
}
} // namespace textui_test_detail

// Runs body with the current key script; the first key read past the script captures the
// screen and cursor and is answered with Esc (the double's answer once a script runs out).
inline KeyWait run_until_key_wait(const std::function<void()>& body) {
    KeyWait wait;
    textui_test_detail::capture_target = &wait;
    double_set_failure_hook(textui_test_detail::capture);
    body();
    double_set_failure_hook(textui_test_detail::fail);
    textui_test_detail::capture_target = nullptr;
    return wait;
}

inline std::uint8_t cell_char(const std::vector<std::uint8_t>& screen, int x, int y) {
    return screen[((y - 1) * 80 + (x - 1)) * 2];
}
inline std::uint8_t cell_attr(const std::vector<std::uint8_t>& screen, int x, int y) {
    return screen[((y - 1) * 80 + (x - 1)) * 2 + 1];
}
