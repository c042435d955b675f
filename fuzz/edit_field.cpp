// Fuzz target: edit_field over arbitrary key scripts, field places, widths and starting texts.
//
// Input: width byte (0 and widths above 255 are tried through the second byte's top bit), x, y,
// attribute, starting text length, the text's bytes, then keys as {character, scan} pairs; an
// Esc or Enter from the last byte ends the script. Checks, at every key wait and at the end:
//   - the cursor sits on the field's row, on a cell from x to x + W - 1 (0 <= P <= W - 1), and
//     never right of the stored text (P <= L <= S);
//   - nothing is drawn outside the field's cells: the rest of the screen keeps its pattern;
//   - the field shows only path characters and spaces, the stored text left-aligned;
//   - the caller's buffer (exactly as large as the caller said) is written only on Enter, with
//     at most W characters and a zero; Esc leaves every byte of it alone;
//   - the cursor's place and shape are put back.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "fuzz/fuzz_check.h"
#include "platform/double/test_double.h"
#include "platform/pc.h"
#include "textui/field.h"
#include "textui/screen.h"

namespace {

struct Field {
    int x, y, width;
    std::uint8_t attribute;
    std::uint8_t pattern[pc_screen_bytes];
};

// The field's cells as a range of cell numbers; those past column 80 are not on the screen.
void field_cells(const Field& f, int* first, int* end) {
    *first = (f.y - 1) * pc_columns + f.x - 1;
    int last_column = f.x - 1 + f.width < pc_columns ? f.x - 1 + f.width : pc_columns;
    *end = (f.y - 1) * pc_columns + last_column;
}

// The stored text as shown: path characters up to the first space, then only spaces.
int shown_length(const Field& f, const std::uint8_t* grid) {
    int n = 0;
    bool ended = false;
    for (int i = 0; i < f.width && f.x + i <= pc_columns; ++i) {
        const std::uint8_t* cell = grid + 2 * ((f.y - 1) * pc_columns + f.x - 1 + i);
        FUZZ_CHECK(cell[1] == f.attribute);
        if (cell[0] == ' ') {
            ended = true;
        } else {
            FUZZ_CHECK(!ended);
            FUZZ_CHECK(accept_path_char(cell[0]) && cell[0] != 0);
            ++n;
        }
    }
    return n;
}

void check_screen(const Field& f, bool started) {
    const std::uint8_t* grid = double_colour_memory();
    int first = 0, end = 0;
    if (started) field_cells(f, &first, &end);
    FUZZ_CHECK(std::memcmp(grid, f.pattern, 2 * first) == 0);
    FUZZ_CHECK(std::memcmp(grid + 2 * end, f.pattern + 2 * end, pc_screen_bytes - 2 * end) == 0);
}

void on_key_wait(std::size_t, void* context) {
    const Field& f = *static_cast<const Field*>(context);
    check_screen(f, true);
    PcCursor cursor = pc_get_cursor();
    int p = cursor.column - (f.x - 1);
    FUZZ_CHECK(cursor.row == f.y - 1);
    FUZZ_CHECK(p >= 0 && p <= f.width - 1);
    if (f.x + f.width - 1 <= pc_columns) FUZZ_CHECK(p <= shown_length(f, double_colour_memory()));
}

void ignore_failure(const char*) {}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 6) return 0;
    static Field f;
    f.width = data[0] | ((data[1] & 0x80) ? 0x100 : 0);
    // The field lies on the screen when it fits; a wider one starts in column 1, so that its
    // cursor column still fits the cursor's byte.
    f.x = f.width >= 1 && f.width <= pc_columns ? 1 + (data[1] & 0x7F) % (pc_columns + 1 - f.width)
                                                : 1;
    f.y = 1 + data[2] % pc_rows;
    f.attribute = data[3];
    const std::size_t text_length = data[4];
    std::size_t at = 5;
    if (at + text_length > size) return 0;

    // The caller's buffer: its text, zero, and as many bytes as the width asks for.
    const std::size_t buffer_bytes =
        (text_length > std::size_t(f.width) ? text_length : f.width) + 1;
    char* text = static_cast<char*>(std::malloc(buffer_bytes));
    std::memset(text, 0x5A, buffer_bytes);
    for (std::size_t i = 0; i < text_length; ++i) {
        char c = char(data[at + i]);
        // A starting text is a destination: path characters only, as the field would take them.
        text[i] = (c == 0 || !accept_path_char(std::uint8_t(c))) ? 'A' : c;
    }
    text[text_length] = 0;
    at += text_length;
    std::vector<char> before(text, text + buffer_bytes);

    double_set_failure_hook(ignore_failure);
    double_set_keys(nullptr, 0);
    for (; at + 1 < size; at += 2) double_push_key({data[at], data[at + 1]});
    double_push_key((data[size - 1] & 1) ? double_key_enter : double_key_esc);

    double_set_video_mode(3);
    std::uint8_t* grid = double_colour_memory();
    for (int i = 0; i < pc_screen_bytes; ++i) f.pattern[i] = grid[i] = std::uint8_t(i * 13 + 1);
    pc_set_cursor_position(3, 4);
    pc_set_cursor_shape(1, 2);
    reset_key_reader();

    bool valid = f.width >= 1 && f.width <= field_max_width;
    double_watch_key_waits(valid ? on_key_wait : nullptr, &f);
    int result = edit_field(text, f.x, f.y, f.width, f.attribute);
    double_watch_key_waits(nullptr, nullptr);

    check_screen(f, valid);
    PcCursor cursor = pc_get_cursor();
    FUZZ_CHECK(cursor.row == 3 && cursor.column == 4 && cursor.start_line == 1 &&
               cursor.end_line == 2);
    if (result == 1) {
        FUZZ_CHECK(valid);
        std::size_t n = std::strlen(text);
        FUZZ_CHECK(n <= std::size_t(f.width));
        for (std::size_t i = n + 1; i < buffer_bytes; ++i) FUZZ_CHECK(text[i] == before[i]);
    } else {
        FUZZ_CHECK(result == -1);
        FUZZ_CHECK(std::memcmp(text, before.data(), buffer_bytes) == 0);
    }
    std::free(text);
    return 0;
}
