// pc.h and the console output of dos.h on the Windows console. The grid is shown in a screen
// buffer of the installer's own, made active for the run, so that the user's buffer, its
// scrollback and its cursor are never written and come back as they were. A cell's attribute
// byte is the console's own (foreground bits 0-3, background 4-7), so bit 7 shows as a bright
// background, as a PC shows it with blinking off. Keys come from console input records, which
// carry the PC's scan code beside the character.
//
// A break (Ctrl-C, Ctrl-Break, the console window closed) comes on a thread of its own: it
// removes the file not yet whole, gives the console back and ends the run with status 130;
// once the run has nothing left to remove (pc_break_reads_as_key) it becomes a Ctrl-C key.
#include <windows.h>

#include <cstring>

#include "platform/cp437.h"
#include "platform/dos.h"
#include "platform/pc.h"
#include "platform/windows/windows_platform.h"

namespace {

constexpr DWORD present_interval_ms = 30;
constexpr std::uint8_t ctrl_c = 3, scan_c = 0x2E;

struct Console {
    HANDLE input;
    HANDLE user_output; // the buffer active at the start (CONOUT$), active again at the end
    HANDLE buffer;      // the installer's own, active from pc_start to pc_stop
    DWORD input_mode;
    bool started;
    bool break_as_key;
    DWORD last_present;
    PcCursor cursor;
    std::uint8_t grid[pc_screen_bytes];
    std::uint8_t shown[pc_screen_bytes]; // what the buffer holds
    bool shown_valid;
    CHAR_INFO cells[pc_columns * pc_rows];
};

Console console;

void show_cursor() {
    if (!console.started) return;
    COORD at = {SHORT(console.cursor.column), SHORT(console.cursor.row)};
    SetConsoleCursorPosition(console.buffer, at);
    CONSOLE_CURSOR_INFO info;
    int lines = console.cursor.end_line - console.cursor.start_line + 1;
    if (lines < 1) lines = 1;
    info.dwSize = DWORD(lines > 8 ? 100 : lines * 100 / 8);
    if (info.dwSize < 1) info.dwSize = 1;
    info.bVisible = !(console.cursor.start_line & 0x20);
    SetConsoleCursorInfo(console.buffer, &info);
}

// Writes the rows from the first to the last that changed since the last present.
void present() {
    if (!console.started) return;
    int first = 0, last = pc_rows - 1;
    if (console.shown_valid) {
        const int row_bytes = pc_columns * 2;
        while (first < pc_rows && std::memcmp(console.grid + first * row_bytes,
                                              console.shown + first * row_bytes, row_bytes) == 0)
            ++first;
        if (first == pc_rows) return;
        while (std::memcmp(console.grid + last * row_bytes, console.shown + last * row_bytes,
                           row_bytes) == 0)
            --last;
    }
    for (int cell = first * pc_columns; cell < (last + 1) * pc_columns; ++cell) {
        console.cells[cell].Char.UnicodeChar = WCHAR(cp437_to_unicode(console.grid[cell * 2]));
        console.cells[cell].Attributes = console.grid[cell * 2 + 1];
    }
    COORD size = {pc_columns, pc_rows};
    COORD from = {0, SHORT(first)};
    SMALL_RECT area = {0, SHORT(first), pc_columns - 1, SHORT(last)};
    if (WriteConsoleOutputW(console.buffer, console.cells, size, from, &area)) {
        std::memcpy(console.shown, console.grid, sizeof console.grid);
        console.shown_valid = true;
    }
    console.last_present = GetTickCount();
}

// The console's window and buffer made at least 80x25 where the console allows it: the buffer
// first (it must hold the window), then the window.
void make_room() {
    CONSOLE_SCREEN_BUFFER_INFO info;
    if (!GetConsoleScreenBufferInfo(console.buffer, &info)) return;
    SHORT width = SHORT(info.srWindow.Right - info.srWindow.Left + 1);
    SHORT height = SHORT(info.srWindow.Bottom - info.srWindow.Top + 1);
    COORD size = {width > pc_columns ? width : SHORT(pc_columns),
                  height > pc_rows ? height : SHORT(pc_rows)};
    SetConsoleScreenBufferSize(console.buffer, size);
    SMALL_RECT window = {0, 0, SHORT(size.X - 1), SHORT(size.Y - 1)};
    SetConsoleWindowInfo(console.buffer, TRUE, &window);
}

// Wine's console in a terminal gives some keys no scan code (Home and End as some terminals send
// them) and Esc no character: both are the PC's own for these keys.
struct KeyCodes {
    std::uint8_t virtual_key, scan, character;
};
constexpr KeyCodes pc_keys[] = {
    {VK_ESCAPE, pc_key::scan_esc, pc_key::esc},
    {VK_RETURN, pc_key::scan_enter, pc_key::enter},
    {VK_BACK, pc_key::scan_backspace, pc_key::backspace},
    {VK_HOME, pc_key::home, 0},
    {VK_END, pc_key::end, 0},
    {VK_LEFT, pc_key::left, 0},
    {VK_RIGHT, pc_key::right, 0},
    {VK_INSERT, pc_key::ins, 0},
    {VK_DELETE, pc_key::del, 0},
    {VK_UP, 0x48, 0},
    {VK_DOWN, 0x50, 0},
    {VK_PRIOR, 0x49, 0},
    {VK_NEXT, 0x51, 0},
};

bool is_modifier(WORD key) {
    return key == VK_SHIFT || key == VK_CONTROL || key == VK_MENU || key == VK_CAPITAL ||
           key == VK_NUMLOCK || key == VK_SCROLL || key == VK_LWIN || key == VK_RWIN;
}

BOOL WINAPI on_break(DWORD event) {
    if (console.break_as_key && (event == CTRL_C_EVENT || event == CTRL_BREAK_EVENT)) {
        INPUT_RECORD key = {};
        key.EventType = KEY_EVENT;
        key.Event.KeyEvent.bKeyDown = TRUE;
        key.Event.KeyEvent.wRepeatCount = 1;
        key.Event.KeyEvent.wVirtualScanCode = scan_c;
        key.Event.KeyEvent.uChar.UnicodeChar = ctrl_c;
        DWORD written;
        WriteConsoleInputW(console.input, &key, 1, &written);
        return TRUE;
    }
    pc_stop();
    win_remove_partial_file();
    ExitProcess(130);
    return TRUE;
}

} // namespace

void win_console_take_breaks() {
    SetConsoleCtrlHandler(on_break, TRUE);
}

std::int32_t win_write_standard(int which, const void* bytes, std::uint32_t count, bool cp437) {
    HANDLE out = GetStdHandle(which == 2 ? STD_ERROR_HANDLE : STD_OUTPUT_HANDLE);
    DWORD mode, written = 0;
    if (!GetConsoleMode(out, &mode))
        return WriteFile(out, bytes, count, &written, nullptr) ? std::int32_t(written) : -1;
    // A piece at a time, each turned into UTF-16 on its own; a UTF-8 sequence cut at a piece's
    // end is held over to the next.
    const char* text = static_cast<const char*>(bytes);
    std::uint32_t done = 0;
    while (done < count) {
        static wchar_t wide[512];
        DWORD units = 0;
        while (done < count && units < 510) {
            std::uint32_t code_point = std::uint8_t(text[done]);
            int used = 1;
            if (cp437) {
                code_point = code_point == '\r' || code_point == '\n'
                                 ? code_point
                                 : cp437_to_unicode(text[done]);
            } else if (code_point >= 0x80) {
                used = utf8_decode(text + done, count - done, &code_point);
                if (used < 0) used = 1, code_point = 0xFFFD;
            }
            if (code_point > 0xFFFF) {
                code_point -= 0x10000;
                wide[units++] = wchar_t(0xD800 + (code_point >> 10));
                code_point = 0xDC00 + (code_point & 0x3FF);
            }
            wide[units++] = wchar_t(code_point);
            done += std::uint32_t(used);
        }
        if (!WriteConsoleW(out, wide, units, &written, nullptr)) return -1;
    }
    return std::int32_t(count);
}

// The texts end their lines themselves; the user's own buffer is active again first.
void console_print(const char* text) {
    pc_stop();
    win_write_standard(1, text, std::uint32_t(std::strlen(text)), true);
}

std::uint8_t pc_video_mode() {
    return 3;
}

std::uint8_t* pc_text_memory() {
    return console.grid;
}

void pc_set_cursor_shape(std::uint8_t start_line, std::uint8_t end_line) {
    console.cursor.start_line = start_line;
    console.cursor.end_line = end_line;
    show_cursor();
}

void pc_set_cursor_position(std::uint8_t row, std::uint8_t column) {
    console.cursor.row = row;
    console.cursor.column = column;
    show_cursor();
}

PcCursor pc_get_cursor() {
    return console.cursor;
}

std::uint16_t pc_read_key() {
    present();
    for (;;) {
        INPUT_RECORD record;
        DWORD read = 0;
        if (!ReadConsoleInputW(console.input, &record, 1, &read)) {
            // No input any more (the console is gone): the run ends as by Esc.
            return std::uint16_t(pc_key::scan_esc << 8 | pc_key::esc);
        }
        if (read != 1 || record.EventType != KEY_EVENT) continue;
        const KEY_EVENT_RECORD& key = record.Event.KeyEvent;
        if (!key.bKeyDown || is_modifier(key.wVirtualKeyCode)) continue;
        int character = 0;
        std::uint8_t scan = std::uint8_t(key.wVirtualScanCode);
        if (key.uChar.UnicodeChar) {
            character = unicode_to_cp437(key.uChar.UnicodeChar);
            if (character < 0) continue; // a character the screen cannot show
        }
        for (const KeyCodes& k : pc_keys)
            if (k.virtual_key == key.wVirtualKeyCode) {
                if (!scan) scan = k.scan;
                if (!character) character = k.character;
            }
        if (!scan && !character) continue; // a key that says nothing of itself
        return std::uint16_t(scan << 8 | character);
    }
}

void pc_beep() {
    DWORD written;
    if (console.started) WriteConsoleW(console.buffer, L"\a", 1, &written, nullptr);
}

// Windows users type drive letters and backslashes themselves: the DOS form is the system's own
// (the field keeps the name's case, textui/field.h).
PathForm pc_destination_form() {
    return PathForm::dos;
}

const char* pc_destination_hint() {
    return " A drive and folders, e.g. C:\\Program Files\\Frob ";
}

void pc_present_soon() {
    if (GetTickCount() - console.last_present >= present_interval_ms) present();
}

void pc_break_reads_as_key() {
    console.break_as_key = true;
}

int pc_start() {
    console.input = GetStdHandle(STD_INPUT_HANDLE);
    if (!GetConsoleMode(console.input, &console.input_mode)) {
        static const char reason[] = "The installer needs a console window: none is attached.\r\n";
        win_write_standard(2, reason, sizeof reason - 1, false);
        return -1;
    }
    // The buffer the user sees, even when standard output goes to a file (SETUP.EXE > OUT.TXT).
    console.user_output =
        CreateFileW(L"CONOUT$", GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                    nullptr, OPEN_EXISTING, 0, nullptr);
    console.buffer = CreateConsoleScreenBuffer(GENERIC_READ | GENERIC_WRITE, 0, nullptr,
                                               CONSOLE_TEXTMODE_BUFFER, nullptr);
    if (console.user_output == INVALID_HANDLE_VALUE || console.buffer == INVALID_HANDLE_VALUE) {
        CloseHandle(console.user_output);
        static const char reason[] = "The installer could not make a console screen buffer.\r\n";
        win_write_standard(2, reason, sizeof reason - 1, false);
        return -1;
    }
    make_room();
    SetConsoleMode(console.input, ENABLE_PROCESSED_INPUT | ENABLE_EXTENDED_FLAGS);
    SetConsoleActiveScreenBuffer(console.buffer);
    console.started = true;
    console.shown_valid = false;
    show_cursor();
    present();
    return 0;
}

// The installer's buffer is blanked before the user's comes back: Windows shows the user's own
// cells again either way, but a console in a terminal (wine's) repaints only the cells it knows
// to have changed, and would leave the installer's screen standing around the lines that follow.
void pc_stop() {
    if (!console.started) return;
    console.started = false;
    DWORD done;
    COORD origin = {0, 0};
    FillConsoleOutputCharacterW(console.buffer, L' ', pc_columns * pc_rows, origin, &done);
    FillConsoleOutputAttribute(console.buffer, 0x07, pc_columns * pc_rows, origin, &done);
    SetConsoleActiveScreenBuffer(console.user_output);
    SetConsoleMode(console.input, console.input_mode);
    CloseHandle(console.buffer);
    CloseHandle(console.user_output);
}
