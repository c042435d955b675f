// The destination question and the directories behind it.
//
// make_destination_path walks the path one component at a time, so that every missing level
// is made in order and a failure leaves the levels before it in place. A drive is only named
// by the first component of a path that does not start with a backslash: "C:" there switches
// drives, while a colon anywhere else is part of a name and DOS refuses it. "C:GAMES" is drive
// C: and then the directory GAMES in C:'s current directory, which must exist as well; taking
// it for the bare drive would accept a directory that is never made, and every file written
// into it would be lost.
#include "installer/destination.h"

#include <cstring>

#include "payload/settings.h"
#include "payload/walk.h"
#include "platform/cp437.h"
#include "platform/dos.h"
#include "platform/pc.h"
#if !defined(SFX_DOS_STUB) && !defined(SFX_WINDOWS_STUB)
#include "platform/drive_table.h"
#endif
#include "textui/boxes.h"
#include "textui/field.h"
#include "textui/screen.h"

namespace {

constexpr std::size_t path_bytes = 256;
constexpr int floppy_last = 1; // A: and B: (0-based), where no directory is ever made

constexpr int field_x = 10;
constexpr int field_y = 13;
constexpr int field_width = destination_field_width;
constexpr std::uint8_t attr_background = 0x17;
constexpr std::uint8_t attr_box = 0x38;
constexpr std::uint8_t attr_caption = 0x30; // black on cyan: bright enough against it to read
constexpr std::uint8_t attr_field = 0x17;
constexpr std::uint8_t shade_character = 0xB1;

// The path the last make_destination_path built, and the ends of the first and the last level
// it made (0: none made); every level between them was made too.
char made[path_bytes];
std::size_t made_from, made_to;

char space_text[64]; // two 20-digit numbers and the words

int fail(PathFault fault) {
    destination_fault = fault;
    return -1;
}

// Finds the next component from at (skipping backslashes): its start and length, or false.
bool next_component(const char*& at, const char*& start, std::size_t& length) {
    while (*at == '\\') ++at;
    if (*at == 0) return false;
    start = at;
    while (*at && *at != '\\') ++at;
    length = static_cast<std::size_t>(at - start);
    return true;
}

// The directory named by built must exist: made when missing (1), refused when a file is there
// or the current drive is a floppy (-1).
int ensure_directory(const char* built) {
    if (dos_current_drive() <= floppy_last) return fail(PathFault::floppy);
    int attributes = dos_get_attributes(built);
    if (attributes == -1)
        return dos_make_dir(built) == -1 ? fail(path_fault_of(dos_last_error())) : 1;
    return (attributes & dos_attr_directory) ? 0 : fail(PathFault::file);
}

// Selects the drive an upper-case letter names (A is 0x41, the first drive).
int select_drive_letter(char letter) {
    int wanted = static_cast<unsigned char>(letter) - 0x41;
    dos_select_drive(wanted);
    return dos_current_drive() == wanted ? 0 : fail(PathFault::no_drive);
}

// Moves into the destination that make_destination_path has made and writes its absolute
// form ("C:\GAMES\", with the drive and the stored spellings) into out. Every target path is
// the destination text plus a name, resolved again from the current directory; a relative text
// read from inside the destination would name a directory below it. -1 (the current directory
// then is where it was) when the form does not fit the slot's text area.
int enter_destination(const char* destination, char* out, const char* before) {
    char path[path_bytes];
    std::size_t length = std::strlen(destination);
    std::memcpy(path, destination, length + 1);
    // DOS refuses a trailing backslash in a change of directory, but for a root's; a drive
    // alone stays where it is.
    std::size_t root = length > 1 && path[1] == ':' ? 3 : 1;
    while (length > root && path[length - 1] == '\\') path[--length] = 0;
    bool drive_only = length == 2 && path[1] == ':';
    if (!drive_only && dos_change_dir(path) == -1) return fail(PathFault::invalid);
    out[0] = static_cast<char>(0x41 + dos_current_drive());
    out[1] = ':';
    out[2] = '\\';
    // Room for "X:\", the directory, its backslash and the zero.
    if (dos_current_dir(out + 3, static_cast<std::size_t>(settings_text_area_bytes) - 4) == -1) {
        dos_change_dir(before);
        return fail(PathFault::too_long);
    }
    length = std::strlen(out);
    if (length > 3) out[length++] = '\\';
    out[length] = 0;
    return 0;
}

void draw_question() {
    fill_rows(3, 24, shade_character, attr_background);
    draw_box(7, 11, 73, 15, attr_box);
    put_text(10, 11, " Enter the destination drive/dir (press <ENTER> for default) ", attr_caption);
    put_text(10, 15, pc_destination_hint(), attr_caption);
}

} // namespace

PathFault destination_fault;

const char* path_fault_text(PathFault fault) {
    // One string, each text behind the zero of the one before, as the command line's words.
    const char* text = "Not a valid path\0Permission denied\0A file is in the way\0No such drive\0"
                       "No folder is made on A: or B:\0The path is too long";
    for (int n = int(fault); n > 0; --n) text += std::strlen(text) + 1;
    return text;
}

PathFault path_fault_of(int dos_error) {
    return dos_error == dos_error_access_denied ? PathFault::denied
           : dos_error == dos_error_file_exists ? PathFault::file
                                                : PathFault::invalid;
}

int make_destination_path(const char* destination) {
    made_from = 0;
    std::size_t total = std::strlen(destination);
    if (total >= path_bytes) return fail(PathFault::too_long);
    const char* at = destination;
    const char* start;
    std::size_t length;
    if (!next_component(at, start, length)) {
        // Only backslashes, or nothing: the path itself must be, or become, a directory.
        if (dos_get_attributes(destination) != -1) return 0;
        return dos_make_dir(destination) == -1 ? fail(path_fault_of(dos_last_error())) : 0;
    }

    char* built = made; // each component is copied in, and the zero after it
    std::size_t used = 0;
    if (destination[0] == '\\') built[used++] = '\\';
    bool first = true;
    for (;;) {
        std::memcpy(built + used, start, length);
        used += length;
        built[used] = 0;
        bool names_drive = first && destination[0] != '\\' && length >= 2 && start[1] == ':';
        int there = 0;
        if (names_drive && select_drive_letter(start[0]) == -1) return -1;
        if (!names_drive || length > 2) there = ensure_directory(built);
        if (there == -1) return -1;
        if (there == 1) {
            if (!made_from) made_from = used;
            made_to = used;
        }
        first = false;
        if (!next_component(at, start, length)) return 0;
        built[used++] = '\\';
    }
}

void unmake_destination_path() {
    for (std::size_t end = made_to; made_from && end >= made_from;) {
        made[end] = 0;
        if (dos_remove_dir(made) == -1) break;
        while (end > 0 && made[--end] != '\\') {}
    }
    made_from = 0;
}

namespace {
char* put_decimal(char* at, std::uint64_t n) {
    char digits[20];
    int count = 0;
    do digits[count++] = char('0' + n % 10);
    while (n /= 10);
    while (count) *at++ = digits[--count];
    return at;
}
} // namespace

const char* free_space_text(std::uint64_t free, std::uint64_t needed) {
    char* at = put_decimal(space_text, free);
    std::memcpy(at, " bytes free, ", 13);
    at = put_decimal(at + 13, needed);
    std::memcpy(at, " needed", 8);
    return space_text;
}

std::uint64_t free_disk_bytes() {
    std::int64_t free = dos_free_bytes(0);
    return free < 0 ? 0 : static_cast<std::uint64_t>(free);
}

std::uint64_t space_needed(const PayloadWalk* walk, int drive) {
    std::uint64_t files = 0;
    if (walk) {
        std::int32_t cluster = dos_cluster_bytes(drive);
        files = walk_space_needed(walk, cluster > 0 ? std::uint32_t(cluster) : 32768u);
    }
    std::int32_t floor = settings_required_free(settings_block);
    return floor > 0 && std::uint64_t(floor) > files ? std::uint64_t(floor) : files;
}

void draw_destination_field(const char* destination) {
    draw_question();
    draw_field(field_x, field_y, attr_field, destination, field_width);
}

#if !defined(SFX_DOS_STUB) && !defined(SFX_WINDOWS_STUB)
namespace {

// The directory the installer was started in (C:'s root until a host destination is attached):
// a relative host path lies below it, and a refused one gives C: back to it.
constexpr int drive_c = 2;
char start_dir[drive_host_path_bytes];

// The settings' destination as a host path below the start directory, in place: C: is that
// directory, so "C:\FROB\BIN" is offered as "FROB/BIN", and C:\ itself as ".".
void offer_host_form(char* destination) {
    const char* from = destination;
    if (from[0] && from[1] == ':') from += 2;
    while (*from == '\\') ++from;
    char* to = destination;
    for (; *from; ++from) *to++ = *from == '\\' ? '/' : *from;
    while (to > destination && to[-1] == '/') --to;
    if (to == destination) *to++ = '.';
    *to = 0;
}

// A text that names a drive ("C:\GAMES", "c:games") is a DOS path, taken as DOS takes it, upper
// case: a user who knows the installer's DOS form keeps it. Nothing else on the host starts so.
bool dos_form(char* text) {
    char letter = char(text[0] & 0xDF);
    if (letter < 'A' || letter > 'Z' || text[1] != ':') return false;
    for (char* at = text; *at; ++at)
        if (*at >= 'a' && *at <= 'z') *at = char(*at - 'a' + 'A');
    return true;
}

// Makes the host path the field holds (code page 437) and its parents, and makes it drive C:
// with its current directory there, as --target makes its directory: every file then goes
// below it, by its descriptor. -1 with destination_fault saying why.
int attach_host_destination(const char* text) {
    char utf8[drive_host_path_bytes], host[drive_host_path_bytes];
    if (!text[0]) return fail(PathFault::invalid);
    if (cp437_to_utf8_text(text, utf8, sizeof utf8) < 0) return fail(PathFault::too_long);
    const char* base = utf8[0] == '/' ? "" : start_dir;
    if (std::strlen(base) + 1 + std::strlen(utf8) >= sizeof host) return fail(PathFault::too_long);
    std::strcpy(host, base);
    if (base[0]) std::strcat(host, "/");
    std::strcat(host, utf8);
    if (drive_attach_made(drive_c, host) == 0) return 0;
    return fail(path_fault_of(dos_last_error()));
}

// Takes back a refused host destination: the folders made for it, and C: at the start directory.
void detach_host_destination() {
    drive_remove_made();
    drive_attach(drive_c, start_dir);
}

// Takes the host path the field holds: 1 with C: attached at the destination, 0 when it was
// refused (its message shown, C: back at the start directory).
int accept_host_destination(const char* destination, const PayloadWalk* walk) {
    if (attach_host_destination(destination) == -1) {
        detach_host_destination();
        message_box("Error: Invalid drive/directory.", path_fault_text(destination_fault));
        return 0;
    }
    std::uint64_t free = free_disk_bytes();
    std::uint64_t required = space_needed(walk, 0);
    if (free >= required) return 1;
    detach_host_destination();
    message_box("Error: Not enough space on destination!", free_space_text(free, required));
    return 0;
}

} // namespace
#endif

int choose_destination(const PayloadWalk* walk) {
    char* destination = setting_text(SettingsText::destination);
    PathForm form = PathForm::dos;
#if !defined(SFX_DOS_STUB) && !defined(SFX_WINDOWS_STUB)
    form = pc_destination_form();
    if (form == PathForm::host) {
        dos_current_drive(); // sets the drive table up
        std::strcpy(start_dir, drive_table.root[drive_c]);
        offer_host_form(destination);
    }
#endif
    int status = -1;
    for (;;) {
        draw_question();
        if (edit_field(destination, field_x, field_y, field_width, attr_field, form) == -1) {
            if (form == PathForm::host) return 0; // nothing made, nothing to keep
            break;
        }
#if !defined(SFX_DOS_STUB) && !defined(SFX_WINDOWS_STUB)
        if (form == PathForm::host && !dos_form(destination)) {
            if (accept_host_destination(destination, walk)) return 1;
            continue;
        }
#endif
        // Where the drive's current directory was, to go back to when the answer is refused.
        char before[path_bytes];
        before[0] = '\\';
        char absolute[settings_text_area_bytes];
        if (make_destination_path(destination) == -1 ||
            dos_current_dir(before + 1, sizeof before - 1) == -1 ||
            enter_destination(destination, absolute, before) == -1) {
            unmake_destination_path();
            message_box("Error: Invalid drive/directory.", path_fault_text(destination_fault));
            continue;
        }
        // Measured from inside the destination: that is the file system the files go to.
        std::uint64_t free = free_disk_bytes();
        std::uint64_t required = space_needed(walk, 0);
        if (free < required) {
            dos_change_dir(before);
            unmake_destination_path();
            message_box("Error: Not enough space on destination!", free_space_text(free, required));
            continue;
        }
        std::memcpy(destination, absolute, std::strlen(absolute) + 1);
        status = 0;
        break;
    }

    // Both endings leave the slot ending in exactly one backslash and the current directory
    // on it, when it exists; the run builds every target path by appending a name.
    std::size_t length = std::strlen(destination);
    if (length > 0 && destination[length - 1] == '\\') destination[--length] = 0;
    dos_change_dir(destination);
    // The backslash and its zero must stay inside the slot's text area.
    if (length + 2 <= static_cast<std::size_t>(settings_text_area_bytes)) {
        destination[length] = '\\';
        destination[length + 1] = 0;
    }
    return status == -1 ? 0 : 1;
}
