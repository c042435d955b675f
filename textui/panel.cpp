/*
 * Draws the progress figures into the text grid through put_text, keeping one value between calls,
 * the entry count. That count has to be set before the first show_entry, which otherwise prints 0.
 * show_entry starts an entry with an empty bar; show_progress then redraws bar and percentage,
 * taking both from scale_progress.
 */
#include "textui/panel.h"

#include "platform/pc.h"
#include "textui/screen.h"

namespace {

constexpr std::uint8_t value_attribute = 0x1F;
constexpr std::uint8_t bar_attribute = 0x17;
constexpr char bar_done = char(0xDB);
constexpr char bar_to_do = char(0xB0);

std::uint16_t entry_count;

// Signed 16-bit decimal, no fill: "-1" for 65535.
void format_number(std::int32_t value, char* out) {
    // The remainders come out lowest digit first, so they are parked here and copied backwards.
    // Callers pass 16-bit values, so out needs at most 7 bytes: "-32768" and its zero.
    char digits[8];
    int n = 0;
    bool negative = value < 0;
    std::uint32_t magnitude = negative ? std::uint32_t(-value) : std::uint32_t(value);
    do {
        digits[n++] = char('0' + magnitude % 10);
        magnitude /= 10;
    } while (magnitude != 0);
    if (negative) *out++ = '-';
    while (n > 0) *out++ = digits[--n];
    *out = 0;
}

void show_bar(int done_cells) {
    char bar[panel_bar_width + 1];
    for (int i = 0; i < panel_bar_width; ++i) bar[i] = i < done_cells ? bar_done : bar_to_do;
    bar[panel_bar_width] = 0;
    put_text(36, 10, bar, bar_attribute);
}

} // namespace

void set_panel_entry_count(std::uint16_t count) {
    entry_count = count;
}

void pad_right(char* text, int width) {
    int n = 0;
    while (text[n] != 0) ++n;
    for (; n < width; ++n) text[n] = ' ';
    text[n] = 0;
}

std::int16_t scale_progress(std::uint32_t done, std::uint32_t total, std::int16_t width) {
    if (done >= total || total == 0) return width;
    // With 1 of 3 bytes done the percentage is 33, so 30 cells give 33 * 30 / 100 = 9 and a width
    // of 99 gives 32. In 32 bits done * 100 would overflow from about 43 million bytes on.
    std::uint64_t percent = std::uint64_t(done) * 100 / total;
    return std::int16_t(percent * std::uint64_t(width) / 100);
}

void show_entry(std::uint16_t number, const char* name) {
    char text[panel_name_width + 1];
    int n = 0;
    for (; n < panel_name_width && name[n] != 0; ++n) text[n] = name[n];
    text[n] = 0;
    pad_right(text, panel_name_width);
    put_text(30, 9, text, value_attribute);
    show_bar(0);
    char digits[8];
    format_number(std::int16_t(number), digits);
    put_text(30, 12, digits, value_attribute);
    format_number(std::int16_t(entry_count), digits);
    put_text(30, 13, digits, value_attribute);
}

void show_progress(std::uint32_t done, std::uint32_t total) {
    show_bar(scale_progress(done, total, panel_bar_width));
    char percent[8];
    // A width of 99 keeps the text to two digits, and the padding wipes an old second digit.
    format_number(scale_progress(done, total, 99), percent);
    pad_right(percent, panel_percent_width);
    put_text(30, 10, percent, value_attribute);
}

// The hint that the grid changed comes from here, not from show_progress: the word changes
// around the write of a chunk, between two progress steps, so a hint after the progress alone
// would only ever find "Extracting" in the grid.
void show_status(int kind) {
    put_text(45, 12, kind == 1 ? "Extracting     " : "Reading/Writing", value_attribute);
    pc_present_soon();
}
