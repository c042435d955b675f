// Fuzz target: uncrunch_screen over arbitrary images, lengths and destination cells.
//
// Input: a u16 (little-endian) whose value less 8000 is the destination cell (so cells before,
// inside and after the grid are all tried), then the image; its length is what remains. Checks:
//   - nothing is read past the image (it is copied into a buffer of exactly its length);
//   - nothing is written outside the 2000 cells: the other text buffer keeps its canary;
//   - the grid is what a plain reading of the instruction code gives (the model below, which
//     writes into a grid with margins and then keeps only the cells inside).
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "fuzz/fuzz_check.h"
#include "platform/double/test_double.h"
#include "platform/pc.h"
#include "textui/images.h"

namespace {

constexpr int cells = pc_columns * pc_rows;

// The instruction code as the image format describes it; cells outside the grid are skipped.
void model_uncrunch(const std::uint8_t* image, std::size_t length, int destination,
                    std::uint8_t* grid) {
    std::uint8_t attribute = 0;
    long line_start = destination, position = destination;
    auto put = [&](long count, std::uint8_t character) {
        for (long i = 0; i < count; ++i, ++position) {
            if (position < 0 || position >= cells) continue;
            grid[2 * position] = character;
            grid[2 * position + 1] = attribute;
        }
    };
    for (std::size_t at = 0; at < length; ++at) {
        std::uint8_t op = image[at];
        if (op >= 0x20) {
            put(1, op);
        } else if (op <= 0x0F) {
            attribute = std::uint8_t((attribute & 0xF0) | op);
        } else if (op <= 0x17) {
            attribute = std::uint8_t((attribute & 0x8F) | ((op - 0x10) << 4));
        } else if (op == 0x18) {
            line_start += pc_columns;
            position = line_start;
        } else if (op == 0x19) {
            if (at + 1 >= length) return;
            put(image[at + 1] + 1, ' ');
            at += 1;
        } else if (op == 0x1A) {
            if (at + 2 >= length) return;
            put(image[at + 1] + 1, image[at + 2]);
            at += 2;
        } else if (op == 0x1B) {
            attribute ^= 0x80;
        }
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 2 || size - 2 > 0xFFFF) return 0;
    const int destination = int(data[0] | data[1] << 8) - 8000;
    const std::size_t length = size - 2;
    auto* image = static_cast<std::uint8_t*>(std::malloc(length ? length : 1));
    std::memcpy(image, data + 2, length);

    double_set_video_mode(3);
    std::uint8_t* grid = double_colour_memory();
    std::uint8_t* other = double_mono_memory();
    for (int i = 0; i < pc_screen_bytes; ++i) {
        grid[i] = std::uint8_t(i * 7);
        other[i] = 0xA5;
    }
    static std::uint8_t expected[pc_screen_bytes];
    std::memcpy(expected, grid, pc_screen_bytes);
    model_uncrunch(image, length, destination, expected);

    uncrunch_screen(image, std::uint16_t(length), destination);

    for (int i = 0; i < pc_screen_bytes; ++i) FUZZ_CHECK(other[i] == 0xA5);
    FUZZ_CHECK(std::memcmp(grid, expected, pc_screen_bytes) == 0);
    std::free(image);
    return 0;
}
