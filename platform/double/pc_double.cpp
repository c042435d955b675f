// pc.h for the tests: both text buffers in memory, the cursor as plain numbers, and keys from
// a script that ends every loop with Esc once it runs out (see test_double.h).
#include <stdio.h>
#include <stdlib.h>
#include <unistd.h>

#include <cstring>
#include <string>
#include <vector>

#include "platform/double/double_parts.h"
#include "platform/double/test_double.h"
#include "platform/pc.h"

namespace {

// Plays the screen, cursor and keyboard from memory, so that a test can script the input and look
// at the result. pc_read_key calls the watcher, then takes the key at next_key; past the end of
// the script it reports once through double_report and answers Esc. double_break_run either slips
// a key into that script or ends the process. The failure hook is kept outside the state object,
// so double_reset_display leaves it in place.
struct PcDouble {
    std::uint8_t video_mode = 3;
    std::uint8_t colour[pc_screen_bytes];
    std::uint8_t mono[pc_screen_bytes];
    PcCursor cursor{0, 0, 6, 7};
    std::vector<DoubleKey> keys;
    std::size_t next_key = 0;
    bool ran_out_reported = false;
    bool started = false;
    DoubleKeyWatcher watcher = nullptr;
    void* watcher_context = nullptr;
    DoublePresentWatcher present_watcher = nullptr;
    void* present_context = nullptr;
    bool break_is_key = false;
    std::size_t beeps = 0;
    PathForm form = PathForm::dos;
};

PcDouble state;
DoubleFailureHook failure_hook = nullptr;

void blank(std::uint8_t* memory) {
    for (int i = 0; i < pc_screen_bytes; i += 2) {
        // Each cell is two bytes, the character first and its attribute after it, hence the step
        // of two.
        memory[i] = 0x20;
        memory[i + 1] = 0x07;
    }
}

} // namespace

// Each field is put back by name, so a field added to PcDouble needs a line here or its value
// leaks from one test into the next.
void double_reset_display() {
    state.video_mode = 3;
    blank(state.colour);
    blank(state.mono);
    state.cursor = PcCursor{0, 0, 6, 7};
    state.keys.clear();
    state.next_key = 0;
    state.ran_out_reported = false;
    state.started = false;
    state.watcher = nullptr;
    state.watcher_context = nullptr;
    state.present_watcher = nullptr;
    state.present_context = nullptr;
    state.break_is_key = false;
    state.beeps = 0;
    state.form = PathForm::dos;
}

// With a hook that returns, control goes back to the caller, which must be able to carry on;
// without one the process ends here.
void double_report(const char* message) {
    if (failure_hook) {
        failure_hook(message);
        return;
    }
    fprintf(stderr, "test double: %s\n", message);
    abort();
}

void double_set_failure_hook(DoubleFailureHook hook) {
    failure_hook = hook;
}

void double_set_video_mode(std::uint8_t mode) {
    state.video_mode = mode;
}
std::uint8_t* double_colour_memory() {
    return state.colour;
}
std::uint8_t* double_mono_memory() {
    return state.mono;
}
bool double_display_started() {
    return state.started;
}

void double_set_keys(const DoubleKey* keys, std::size_t count) {
    state.keys.assign(keys, keys + count);
    state.next_key = 0;
    state.ran_out_reported = false;
}

// Also works after the script has run out: next_key then equals the old size, so the pushed key is
// the next one read, and running out again is reported anew.
void double_push_key(DoubleKey key) {
    state.keys.push_back(key);
    state.ran_out_reported = false;
}

void double_type(const char* text) {
    for (; *text; ++text) double_push_key(DoubleKey{static_cast<std::uint8_t>(*text), 0});
}

std::size_t double_keys_left() {
    // next_key only advances while it is below the size, so the difference cannot wrap.
    return state.keys.size() - state.next_key;
}

// ---- pc.h ----

std::uint8_t pc_video_mode() {
    return state.video_mode;
}

std::uint8_t* pc_text_memory() {
    // Mode 7 alone selects the monochrome buffer. A pointer kept from before a mode change still
    // refers to the old one.
    return state.video_mode == 7 ? state.mono : state.colour;
}

void pc_set_cursor_shape(std::uint8_t start_line, std::uint8_t end_line) {
    state.cursor.start_line = start_line;
    state.cursor.end_line = end_line;
}

void pc_set_cursor_position(std::uint8_t row, std::uint8_t column) {
    state.cursor.row = row;
    state.cursor.column = column;
}

PcCursor pc_get_cursor() {
    return state.cursor;
}

void double_watch_key_waits(DoubleKeyWatcher watcher, void* context) {
    state.watcher = watcher;
    state.watcher_context = context;
}

std::uint16_t pc_read_key() {
    // The watcher runs before the script is looked at, so a key it pushes, or a break it triggers,
    // can be answered by this same call.
    if (state.watcher) state.watcher(state.next_key, state.watcher_context);
    if (state.next_key < state.keys.size()) {
        DoubleKey key = state.keys[state.next_key++];
        // The character is the low byte and the scan code the high one: Ctrl-C, 3 and 0x2E, gives
        // 0x2E03.
        return static_cast<std::uint16_t>(key.character | key.scan << 8);
    }
    if (!state.ran_out_reported) {
        // Set before the report, so that a hook that leaves by an exception does not cause a
        // second one.
        state.ran_out_reported = true;
        std::string message = "pc_read_key was called after all " +
                              std::to_string(state.keys.size()) +
                              " scripted keys were read; answering Esc from now on";
        double_report(message.c_str());
    }
    return static_cast<std::uint16_t>(double_key_esc.character | double_key_esc.scan << 8);
}

void double_watch_present_hints(DoublePresentWatcher watcher, void* context) {
    state.present_watcher = watcher;
    state.present_context = context;
}

void pc_present_soon() {
    if (state.present_watcher) state.present_watcher(state.present_context);
}

void pc_beep() {
    ++state.beeps;
}

std::size_t double_beeps() {
    return state.beeps;
}

void double_use_host_paths(bool host) {
    state.form = host ? PathForm::host : PathForm::dos;
}

// The double's drives are DOS's, and the DOS screens are compared with its own, unless a test
// asks for the host's field.
PathForm pc_destination_form() {
    return state.form;
}

const char* pc_destination_hint() {
    return state.form == PathForm::host ? pc_host_destination_hint : " Use the form \"D:\\DIR\" ";
}

int pc_start() {
    state.started = true;
    return 0;
}

void pc_stop() {
    state.started = false;
}

void pc_break_reads_as_key() {
    state.break_is_key = true;
}

void double_break_run() {
    if (state.break_is_key) {
        const DoubleKey ctrl_c{3, 0x2E};
        // Inserted at the reading position, not at the end: with two of five keys read it becomes
        // the third, and the remaining three follow it.
        state.keys.insert(state.keys.begin() + std::ptrdiff_t(state.next_key), ctrl_c);
        return;
    }
    double_remove_files_not_whole();
    // _exit skips the atexit handler that removes the temporary root, which a parent process may
    // still be using.
    _exit(130);
}
