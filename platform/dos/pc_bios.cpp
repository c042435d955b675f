// pc.h over the PC's BIOS and text memory.
//
// The interface draws into a grid in the data segment (it addresses cells through plain
// pointers, and text memory lies outside that segment); the grid is copied into text memory
// whenever the user could look: before every key wait, and at a pc_present_soon hint when the
// BIOS clock has ticked since the last copy (18.2 times a second). The copy is 4000 bytes, a
// thousand dword moves; text memory on an old adapter is slow to write, so the clock keeps the
// copies during extraction to at most 18 a second instead of one per 8 KB chunk. The grid is
// loaded from text memory on first use, so the screen snapshot taken before anything is drawn
// holds what the user had on screen.
//
// The video-mode byte chooses the text memory at every copy: B000h in mode 7 (monochrome),
// with each attribute as that adapter is to show it (mono_attributes.h), B800h otherwise.

#include <cstdint>

#include "platform/dos/dos_break.h"
#include "platform/dos/dos_machine.h"
#include "platform/dos/mono_attributes.h"
#include "platform/pc.h"

namespace {

constexpr std::uint16_t bios_data_segment = 0x0040;
constexpr std::uint16_t video_mode_offset = 0x0049;
constexpr std::uint16_t columns_offset = 0x004A;
constexpr std::uint16_t clock_ticks_offset = 0x006C; // counts 18.2 times a second
constexpr std::uint16_t colour_text_segment = 0xB800;
constexpr std::uint16_t mono_text_segment = 0xB000;
constexpr std::uint32_t screen_dwords = pc_screen_bytes / 4;
constexpr std::uint16_t key_ctrl_break = 0x0000;
constexpr std::uint8_t char_ctrl_c = 0x03;

struct Display {
    std::uint8_t grid[pc_screen_bytes];
    bool grid_loaded;
    bool started;     // pc_start ran: the found screen and cursor are saved
    bool handed_back; // console output owns the screen now; the grid is no longer shown
    PcCursor found;
    std::uint16_t presented_at; // the clock's low word at the last copy
};

Display display;

struct BiosRegisters {
    std::uint16_t ax, bx, cx, dx;
};

void video_interrupt(BiosRegisters* r) {
    asm volatile("int $0x10"
                 : "+a"(r->ax), "+b"(r->bx), "+c"(r->cx), "+d"(r->dx)
                 :
                 : "memory", "esi", "edi");
}

std::uint16_t text_segment() {
    return pc_video_mode() == 7 ? mono_text_segment : colour_text_segment;
}

std::uint16_t clock_now() {
    return far_read_word(bios_data_segment, clock_ticks_offset);
}

// A row at a time through the stack, its attributes mapped (mono_attributes.h): a row is 10
// paragraphs of text memory.
void present_mono() {
    std::uint8_t row[pc_columns * 2];
    for (int y = 0; y < pc_rows; ++y) {
        const std::uint8_t* from = display.grid + y * sizeof row;
        for (unsigned i = 0; i < sizeof row; i += 2) {
            row[i] = from[i];
            row[i + 1] = mono_attribute(from[i + 1]);
        }
        near_copy_to_far(std::uint16_t(mono_text_segment + y * (sizeof row / 16)), row,
                         sizeof row / 4);
    }
}

void present() {
    if (!display.started || display.handed_back) return;
    if (pc_video_mode() == 7)
        present_mono();
    else
        near_copy_to_far(colour_text_segment, display.grid, screen_dwords);
    display.presented_at = clock_now();
}

void put_cursor(const PcCursor& cursor) {
    pc_set_cursor_position(cursor.row, cursor.column);
    pc_set_cursor_shape(cursor.start_line, cursor.end_line);
}

// Keyboard interrupt 16h: function 00h waits and takes a key, 01h looks at the next one
// (the zero flag set when there is none).
std::uint16_t take_key() {
    std::uint16_t key = 0;
    asm volatile("int $0x16" : "+a"(key) : : "memory", "cc");
    return key;
}

bool next_key(std::uint16_t* key) {
    bool none;
    std::uint16_t ax = 0x0100;
    asm volatile("int $0x16" : "=@ccz"(none), "+a"(ax) : : "memory");
    *key = ax;
    return !none;
}

bool is_break_key(std::uint16_t key) {
    return key == key_ctrl_break || (key & 0xFF) == char_ctrl_c;
}

} // namespace

std::uint8_t pc_video_mode() {
    return far_read_byte(bios_data_segment, video_mode_offset);
}

std::uint8_t* pc_text_memory() {
    if (!display.grid_loaded) {
        far_copy_to_near(display.grid, text_segment(), screen_dwords);
        display.grid_loaded = true;
    }
    return display.grid;
}

void pc_set_cursor_shape(std::uint8_t start_line, std::uint8_t end_line) {
    BiosRegisters r = {0x0100, 0, std::uint16_t(start_line << 8 | end_line), 0};
    video_interrupt(&r);
}

void pc_set_cursor_position(std::uint8_t row, std::uint8_t column) {
    BiosRegisters r = {0x0200, 0, 0, std::uint16_t(row << 8 | column)};
    video_interrupt(&r);
}

PcCursor pc_get_cursor() {
    BiosRegisters r = {0x0300, 0, 0, 0};
    video_interrupt(&r);
    return PcCursor{std::uint8_t(r.dx >> 8), std::uint8_t(r.dx), std::uint8_t(r.cx >> 8),
                    std::uint8_t(r.cx)};
}

std::uint16_t pc_read_key() {
    present();
    std::uint16_t key = take_key();
    if (is_break_key(key) && !dos_break_ignored()) dos_break_run();
    return key;
}

// Extraction reads no keys, so this is also where a Ctrl-Break typed meanwhile is seen, even
// with DOS's BREAK off; any other key stays in the buffer for the next reader.
void pc_present_soon() {
    if (clock_now() != display.presented_at) present();
    std::uint16_t key;
    if (next_key(&key) && is_break_key(key) && !dos_break_ignored()) {
        take_key();
        dos_break_run();
    }
}

// The teletype call sounds the bell for BEL and neither writes a cell nor moves the cursor.
void pc_beep() {
    BiosRegisters r{0x0E07, 0, 0, 0};
    video_interrupt(&r);
}

PathForm pc_destination_form() {
    return PathForm::dos;
}

const char* pc_destination_hint() {
    return " Use the form \"D:\\DIR\" ";
}

namespace {

// The interface needs 80 columns of text: a graphics mode or a 40-column one would show it
// garbled, so the run stops before drawing, as the Linux stub does on a small terminal. More
// than 25 rows (EGA and VGA 43 or 50) are fine: the interface uses the top 25.
bool text_mode_fits() {
    std::uint8_t mode = pc_video_mode();
    bool text = mode == 2 || mode == 3 || mode == 7;
    return text && far_read_word(bios_data_segment, columns_offset) == pc_columns;
}

} // namespace

int pc_start() {
    if (!text_mode_fits()) {
        dos_print(dos_stderr, "Error: The installer needs an 80-column text mode.\r\n");
        return -1;
    }
    pc_text_memory();
    far_copy(dos_save_segment, text_segment(), screen_dwords);
    display.found = pc_get_cursor();
    display.started = true;
    return 0;
}

void pc_stop() {
    if (!display.started) return;
    dos_display_hand_back();
    pc_set_cursor_shape(display.found.start_line, display.found.end_line);
    display.started = false;
}

// The grid holds the user's own screen by now, in the attributes it was found with: copied as
// it is, never mapped for the monochrome adapter.
void dos_display_hand_back() {
    if (!display.started || display.handed_back) return;
    near_copy_to_far(text_segment(), display.grid, screen_dwords);
    pc_set_cursor_position(display.found.row, display.found.column);
    display.handed_back = true;
}

// A space written through DOS makes the move, wrapping and scrolling as the console does; the
// glyph then goes into the cell the space took, through the BIOS, which draws any byte.
void dos_console_glyph(std::uint8_t byte) {
    dos_print(dos_stdout, " ");
    PcCursor after = pc_get_cursor();
    std::uint8_t row = after.row, column = std::uint8_t(after.column - 1);
    if (after.column == 0) {
        row = std::uint8_t(row == 0 ? 0 : row - 1);
        column = pc_columns - 1;
    }
    pc_set_cursor_position(row, column);
    BiosRegisters r = {std::uint16_t(0x0A00 | byte), 0, 1, 0}; // character only, page 0, once
    video_interrupt(&r);
    pc_set_cursor_position(after.row, after.column);
}

// Once console output has the screen, what it printed stays; only the cursor's shape is the
// display's to give back.
void dos_display_restore_found() {
    if (!display.started) return;
    if (display.handed_back) {
        pc_set_cursor_shape(display.found.start_line, display.found.end_line);
    } else {
        far_copy(text_segment(), dos_save_segment, screen_dwords);
        put_cursor(display.found);
    }
    display.started = false;
}
