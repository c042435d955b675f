// Shortest crunched code for a screen, by dynamic programming over cell positions.
//
// best[i] is the fewest bytes that paint cells 0 to i - 1. Whatever paints cell i must do so
// with the attribute of cell i, and the attribute before it is that of cell i - 1 (0x00 before
// cell 0), so the cost of a step from i depends only on i and the step: the search is exact for
// codes that paint the cells in order. Runs are at most 256 cells, so each cell has at most 257
// steps to try.
#include "encode/crunch.h"

#include <cstring>
#include <vector>

#include "textui/uncrunch.h"

namespace {

constexpr int cells = crunch_raw_bytes / 2;
constexpr int longest_run = 256;

std::uint8_t char_at(const std::uint8_t* raw, int cell) {
    return raw[cell * 2];
}
std::uint8_t attr_at(const std::uint8_t* raw, int cell) {
    return cell < 0 ? 0x00 : raw[cell * 2 + 1];
}

// Instruction bytes that turn attribute `from` into `to`.
void append_attribute_change(std::vector<std::uint8_t>* code, std::uint8_t from, std::uint8_t to) {
    if ((from & 0x0F) != (to & 0x0F)) code->push_back(crunch_op::foreground | (to & 0x0F));
    if ((from & 0x70) != (to & 0x70)) code->push_back(crunch_op::background | ((to >> 4) & 0x07));
    if ((from & 0x80) != (to & 0x80)) code->push_back(crunch_op::blink);
}

int attribute_change_cost(std::uint8_t from, std::uint8_t to) {
    return ((from & 0x0F) != (to & 0x0F)) + ((from & 0x70) != (to & 0x70)) +
           ((from & 0x80) != (to & 0x80));
}

struct Step {
    int from;  // the cell this step starts at
    int count; // cells it writes
};

std::vector<std::uint8_t> shortest_code(const std::uint8_t* raw) {
    std::vector<int> best(cells + 1, 1 << 30);
    std::vector<Step> how(cells + 1);
    best[0] = 0;
    for (int i = 0; i < cells; ++i) {
        std::uint8_t c = char_at(raw, i), a = attr_at(raw, i);
        int base = best[i] + attribute_change_cost(attr_at(raw, i - 1), a);
        if (c >= crunch_op::first_character && base + 1 < best[i + 1]) {
            best[i + 1] = base + 1;
            how[i + 1] = {i, 1};
        }
        int run_cost = base + (c == ' ' ? 2 : 3);
        for (int n = 1; n <= longest_run && i + n <= cells; ++n) {
            int last = i + n - 1;
            if (char_at(raw, last) != c || attr_at(raw, last) != a) break;
            if (run_cost < best[i + n]) {
                best[i + n] = run_cost;
                how[i + n] = {i, n};
            }
        }
    }
    std::vector<Step> steps;
    for (int at = cells; at > 0; at = how[at].from) steps.push_back(how[at]);

    std::vector<std::uint8_t> code;
    for (auto s = steps.rbegin(); s != steps.rend(); ++s) {
        std::uint8_t c = char_at(raw, s->from);
        append_attribute_change(&code, attr_at(raw, s->from - 1), attr_at(raw, s->from));
        if (s->count == 1 && c >= crunch_op::first_character) {
            code.push_back(c);
        } else if (c == ' ') {
            code.push_back(crunch_op::spaces);
            code.push_back(static_cast<std::uint8_t>(s->count - 1));
        } else {
            code.push_back(crunch_op::run);
            code.push_back(static_cast<std::uint8_t>(s->count - 1));
            code.push_back(c);
        }
    }
    return code;
}

} // namespace

int crunch_screen(const std::uint8_t raw[crunch_raw_bytes], std::uint8_t* out, int capacity,
                  int exact_length, int* needed) {
    std::vector<std::uint8_t> code = shortest_code(raw);
    int length = static_cast<int>(code.size());
    if (needed != nullptr) *needed = length;
    int limit = exact_length > 0 && exact_length < capacity ? exact_length : capacity;
    int total = exact_length > 0 ? exact_length : length;
    if (length > limit || total > capacity) return -1;
    std::memcpy(out, code.data(), code.size());
    std::memset(out + length, crunch_op::no_op, total - length);
    return total;
}
