// The field editor.
//
// The editor works on its own copy of the text and hands it back only on Enter. Before every
// drawing clear_tail zeroes what follows the stored text inside the field, so insert_char always
// finds a zero after the text it lengthens, and byte W (never written) bounds the stored text
// at W characters even after the last-cell case.
#include "textui/field.h"

#include <cstring>

#include "textui/screen.h"

namespace {

constexpr std::uint8_t insert_start_line = 4, overwrite_start_line = 6, shape_end_line = 7;
constexpr std::uint8_t ctrl_a = 0x01, ctrl_e = 0x05, ctrl_k = 0x0B, ctrl_u = 0x15;

char work_buffer[field_buffer_bytes];

struct FieldEdit {
    char* text; // the caller's buffer
    int width;
    int length; // L
    int cursor; // P
    bool insert_mode;
    bool host_form; // case kept, every printable cell taken
    bool done;
    int result;
};

int stored_length(const char* buffer, int width) {
    int n = 0;
    while (n < width && buffer[n] != 0) ++n;
    return n;
}

void show_mode(const FieldEdit* e) {
    set_cursor_shape(e->insert_mode ? insert_start_line : overwrite_start_line, shape_end_line);
}

void on_scan_code(FieldEdit* e, std::uint16_t scan) {
    switch (scan) {
    case pc_key::home:
        e->cursor = 0;
        break;
    case pc_key::left:
        if (e->cursor > 0) --e->cursor;
        break;
    case pc_key::right:
        if (e->cursor < e->length && e->cursor < e->width - 1) ++e->cursor;
        break;
    case pc_key::end:
        e->cursor = e->length;
        break;
    case pc_key::ins:
        e->insert_mode = !e->insert_mode;
        show_mode(e);
        break;
    case pc_key::del:
        if (e->cursor != e->length) {
            delete_char(work_buffer, e->cursor);
            --e->length;
        }
        break;
    default:
        break; // Up, Down, PgUp, PgDn, function keys, Alt combinations
    }
}

// In insert mode a full field (L = W - 1) or the cursor on the last cell falls back to
// overwriting, so the counted length never passes W - 1 and the cursor never passes the last
// cell.
void store_char(FieldEdit* e, char c) {
    int last = e->width - 1;
    if (e->insert_mode && e->length < last && e->cursor < last) {
        insert_char(work_buffer, c, e->cursor);
        ++e->length;
        ++e->cursor;
        return;
    }
    int p = e->cursor;
    work_buffer[p] = c;
    if (p == e->length && p < last) ++e->length;
    if (p != last) ++e->cursor;
}

// Drops the text from the cursor on, bytes up to the field's last cell (the last-cell case can
// store one more than the counted length).
void cut_from_cursor(FieldEdit* e) {
    for (int i = e->cursor; i < e->width; ++i) work_buffer[i] = 0;
    e->length = e->cursor;
}

// The line-editing control keys of a terminal's shell, which a user types here by habit: none
// of them may land in the path as a glyph. True when code was one of them.
bool on_control(FieldEdit* e, std::uint16_t code) {
    switch (code) {
    case ctrl_a:
        e->cursor = 0;
        return true;
    case ctrl_e:
        e->cursor = e->length;
        return true;
    case ctrl_u:
        e->cursor = 0;
        cut_from_cursor(e);
        return true;
    case ctrl_k:
        cut_from_cursor(e);
        return true;
    default:
        return false;
    }
}

void on_character(FieldEdit* e, std::uint16_t code) {
    if (on_control(e, code)) return;
    if (code == pc_key::backspace) {
        if (e->cursor != 0) {
            --e->cursor;
            --e->length;
            delete_char(work_buffer, e->cursor);
        }
    } else if (code == pc_key::enter) {
        int n = stored_length(work_buffer, e->width);
        std::memcpy(e->text, work_buffer, n);
        e->text[n] = 0;
        e->done = true;
        e->result = 1;
    } else if (code == pc_key::esc) {
        e->done = true;
        e->result = -1;
    } else if (code >= 0x20 && code != 0x7F &&
               (e->host_form || accept_path_char(static_cast<std::uint8_t>(code)))) {
        store_char(e, static_cast<char>(code));
    } else {
        pc_beep(); // a character a path cannot hold, or a control key of no meaning here
    }
}

} // namespace

void clear_tail(char* buffer, int width) {
    int at = 0;
    while (at < width && buffer[at] != 0) ++at;
    for (; at < width; ++at) buffer[at] = 0;
}

void insert_char(char* buffer, char c, int pos) {
    int length = static_cast<int>(std::strlen(buffer));
    for (int i = length; i > pos; --i) buffer[i] = buffer[i - 1];
    buffer[pos] = c;
}

void delete_char(char* buffer, int pos) {
    int length = static_cast<int>(std::strlen(buffer));
    if (pos >= length) return; // nothing under pos: there is no byte to remove
    for (int i = pos + 1; i < length; ++i) buffer[i - 1] = buffer[i];
    buffer[length - 1] = 0;
}

bool accept_path_char(std::uint8_t c) {
#ifdef SFX_WINDOWS_STUB
    // Windows names may hold blanks and + , ; = [ ] ^; only these are never part of one.
    static constexpr char refused[] = "\"*/<>?|";
#else
    static constexpr char refused[] = " \"*+,/;<=>?[]^|";
    static_assert(sizeof refused - 1 == 15, "fifteen characters are refused");
#endif
    for (char r : refused)
        if (r != 0 && static_cast<std::uint8_t>(r) == c) return false;
    return true;
}

void draw_field(int x, int y, std::uint8_t attribute, const char* buffer, int width) {
    int shown = stored_length(buffer, width);
    for (int i = 0; i < width; ++i) {
        std::uint8_t* cell = cell_address(x + i, y);
        if (cell == nullptr) continue;
        cell[0] = i < shown ? static_cast<std::uint8_t>(buffer[i]) : ' ';
        cell[1] = attribute;
    }
}

int edit_field(char* text, int x, int y, int width, std::uint8_t attribute, PathForm form) {
    if (width < 1 || width > field_max_width) return -1;
    // The whole buffer is cleared, not just the field: a longer text from an earlier edit of a
    // wider field must not leave bytes at W or beyond that a full field would run into.
    std::memset(work_buffer, 0, sizeof work_buffer);
    int length = static_cast<int>(std::strlen(text));
    if (length > width - 1) length = width - 1;
    std::memcpy(work_buffer, text, length);

    FieldEdit e{text, width, length, length, true, form == PathForm::host, false, 1};
    int saved_x, saved_y;
    std::uint8_t saved_start, saved_end;
    get_cursor(&saved_x, &saved_y);
    get_cursor_shape(&saved_start, &saved_end);
    show_mode(&e);

    while (!e.done) {
        clear_tail(work_buffer, width);
        draw_field(x, y, attribute, work_buffer, width);
        set_cursor(x + e.cursor, y);
        std::uint16_t k = read_key();
#ifndef SFX_WINDOWS_STUB // Windows names keep their case in either form
        if (!e.host_form) k = upcase_char(k);
#endif
        if (k == 0)
            on_scan_code(&e, read_key());
        else
            on_character(&e, k);
        if (e.cursor == width) e.cursor = width - 1;
    }
    set_cursor(saved_x, saved_y);
    set_cursor_shape(saved_start, saved_end);
    return e.result;
}
