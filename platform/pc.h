// The PC text display, cursor and keyboard the interface is drawn on.
//
// Data model:
//   video memory   two 4000-byte text buffers of 80x25 cells, row by row from the top left,
//                  each cell a code page 437 character byte followed by its attribute byte
//                  (foreground bits 0-3, background bits 4-6, blink bit 7). The displayed one is
//                  the monochrome buffer when the video-mode byte is 7, the colour buffer
//                  otherwise; callers ask afresh each time (pc_text_memory).
//   cursor         a position (0-based row and column) and a shape (start and end scan line of
//                  an 8-line cell; a start line with bit 5 set hides it).
//   keyboard       a blocking stream of keystrokes, each a character code (0 for keys without
//                  one: arrows, Home, function keys, Alt combinations) and a scan code.
//
// The grid is the memory the interface writes into. On the host, pc_present shows it on the
// terminal (only changed cells); the platform presents by itself before every key wait, so
// callers only hint with pc_present_soon while they work. Console output and the end of the run
// hand the user's own screen back instead: a last frame drawn just before that would only flash.
#pragma once

#include <cstdint>

constexpr int pc_columns = 80;
constexpr int pc_rows = 25;
constexpr int pc_screen_bytes = pc_columns * pc_rows * 2;

// The BIOS video-mode byte; 7 is the monochrome adapter.
std::uint8_t pc_video_mode();
// The displayed text memory, pc_screen_bytes long, chosen by the video-mode byte.
std::uint8_t* pc_text_memory();

void pc_set_cursor_shape(std::uint8_t start_line, std::uint8_t end_line);
void pc_set_cursor_position(std::uint8_t row, std::uint8_t column);
struct PcCursor {
    std::uint8_t row, column;          // 0-based
    std::uint8_t start_line, end_line; // shape
};
PcCursor pc_get_cursor();

// Waits for one keystroke: character code in the low byte, scan code in the high byte.
std::uint16_t pc_read_key();

// The keys the interface answers: character codes, and the scan codes of the keys that have
// none (and of those that have one, where a script of keys needs both).
namespace pc_key {
constexpr std::uint8_t backspace = 8, enter = 13, esc = 27;
constexpr std::uint8_t scan_esc = 0x01, scan_backspace = 0x0E, scan_enter = 0x1C;
constexpr std::uint8_t home = 0x47, left = 0x4B, right = 0x4D, end = 0x4F, ins = 0x52, del = 0x53;
} // namespace pc_key

// Sounds the bell, the answer to a key the interface refuses (the terminal's BEL on the host,
// the BIOS's on the PC). Nothing on the screen changes.
void pc_beep();

// How a user here types a destination, and so how the field takes it: DOS's form (a drive, then
// backslashes; upper case, no spaces) or a host path as the system's own shell takes one (case
// kept, '/', spaces; relative to the directory the installer was started in). A third system's
// form would join these.
enum class PathForm : std::uint8_t { dos, host };
PathForm pc_destination_form();

// The line under the destination field that says what a destination looks like here, in the
// form above. At most 60 characters with its blank on either side, so it fits the question's
// lower edge.
const char* pc_destination_hint();
constexpr char pc_host_destination_hint[] =
    " Type the folder to install into, such as frob or /opt/frob ";

// A hint from long-running work (extraction) that the grid changed: the host shows it when the
// last refresh is old enough (about 30 ms), so that progress moves without the terminal
// dominating the run. The test double shows nothing; a test may watch the hints.
void pc_present_soon();

// Tells the platform that the run has nothing left to write or remove: every file is closed. A
// break from then on (Ctrl-C or Ctrl-Break on DOS, SIGINT or SIGQUIT on the host) reads as the
// Ctrl-C key instead of ending the run there, so the box it comes at closes as by any key and the
// run ends as it would have, with its lines on the console and its own exit status.
void pc_break_reads_as_key();

// Starts the display. Returns 0, or -1 with a one-line reason on standard error when the
// display cannot be used (TERM=dumb, no terminal at all); nothing has been drawn then. A
// terminal smaller than 80x25 is no reason: the host asks it to grow, and otherwise shows a line
// with both sizes at the first key wait and waits for room (Esc there reads as Esc, any other
// key is dropped). The test double always starts.
int pc_start();
// Hands the display back exactly as it was found: mode, cursor, screen contents. Safe after a
// partial start, twice, and from a signal.
void pc_stop();
