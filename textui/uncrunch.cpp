// The crunched image's decoder.
//
// It trusts nothing about the image: an instruction whose operands would lie beyond the stated
// length is not carried out (decoding stops there), and every cell it would write outside the
// grid is dropped, so a damaged image can paint garbage but never touch memory outside the
// image or the grid.
#include "textui/uncrunch.h"

#include "platform/pc.h"

namespace {

constexpr int cell_count = pc_columns * pc_rows;

struct Uncruncher {
    std::uint8_t* grid;
    std::uint8_t attribute;
    int line_start; // cell numbers; may run past the grid, writes there are dropped
    int position;
};

void write_cells(Uncruncher* u, int count, std::uint8_t character) {
    for (int i = 0; i < count; ++i, ++u->position) {
        if (u->position < 0 || u->position >= cell_count) continue;
        u->grid[u->position * 2] = character;
        u->grid[u->position * 2 + 1] = u->attribute;
    }
}

// Operand bytes that follow an instruction byte.
int operand_count(std::uint8_t op) {
    if (op == crunch_op::spaces) return 1;
    if (op == crunch_op::run) return 2;
    return 0;
}

void carry_out(Uncruncher* u, const std::uint8_t* at) {
    std::uint8_t op = at[0];
    if (op >= crunch_op::first_character) {
        write_cells(u, 1, op);
    } else if (op < crunch_op::background) {
        u->attribute = static_cast<std::uint8_t>((u->attribute & 0xF0) | op);
    } else if (op < crunch_op::new_line) {
        int colour = op - crunch_op::background;
        u->attribute = static_cast<std::uint8_t>((u->attribute & 0x8F) | (colour << 4));
    } else if (op == crunch_op::new_line) {
        u->line_start += pc_columns;
        u->position = u->line_start;
    } else if (op == crunch_op::spaces) {
        write_cells(u, at[1] + 1, ' ');
    } else if (op == crunch_op::run) {
        write_cells(u, at[1] + 1, at[2]);
    } else if (op == crunch_op::blink) {
        u->attribute ^= 0x80;
    } // 0x1C-0x1F: padding
}

} // namespace

void uncrunch_screen_into(std::uint8_t* grid, const std::uint8_t* image, std::uint16_t length,
                          int destination_cell) {
    Uncruncher u{grid, 0x00, destination_cell, destination_cell};
    int at = 0;
    while (at < length) {
        int size = 1 + operand_count(image[at]);
        if (at + size > length) return; // the image ends inside this instruction's operands
        carry_out(&u, image + at);
        at += size;
    }
}
