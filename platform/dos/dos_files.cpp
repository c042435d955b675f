// dos.h over interrupt 21h. DOS resolves every path itself, with its own rules: drive letters,
// a current directory per drive, names matched without regard to case and cut to 8.3, every
// drive that DOS knows of. Nothing of the host's drive table is linked in here.
//
// Sizes in the interface are 32 or 64 bits; DOS moves at most 65535 bytes per call and keeps
// positions in 32 bits, so reads and writes go in pieces and a position that does not fit in
// 32 bits fails before DOS sees it.
#include <cstring>

#include "platform/dos.h"
#include "platform/dos/dos_break.h"
#include "platform/dos/dos_machine.h"

namespace {

constexpr std::uint16_t environment_pointer = 0x2C; // in the PSP
constexpr std::uint32_t piece_bytes = 0xFE00;       // the most one read or write moves

std::uint16_t call(std::uint16_t ax, const void* dx, std::uint16_t cx, bool* failed) {
    DosRegisters r = {};
    r.ax = ax;
    r.cx = cx;
    r.dx = near_offset(dx);
    dos_interrupt(&r);
    *failed = r.carry;
    return r.ax;
}

// The file being written, from its create until it is whole (dos_file_complete) or closed: a
// run broken off meanwhile deletes it, since its contents are not known to be whole.
char partial_path[128];
DosHandle partial_handle = dos_no_handle;

std::int32_t move_bytes(std::uint16_t function, DosHandle h, std::uint8_t* at,
                        std::uint32_t count) {
    std::uint32_t done = 0;
    while (done < count) {
        std::uint32_t piece = count - done < piece_bytes ? count - done : piece_bytes;
        DosRegisters r = {};
        r.ax = function;
        r.bx = std::uint16_t(h);
        r.cx = std::uint16_t(piece);
        r.dx = near_offset(at + done);
        dos_interrupt(&r);
        if (r.carry) return done == 0 ? -1 : std::int32_t(done);
        done += r.ax;
        if (r.ax < piece) break; // end of file, or a full disk
    }
    return std::int32_t(done);
}

// DOS takes the offset from the start as unsigned and from the current position as signed.
std::int64_t seek(DosHandle h, std::uint8_t origin, std::int64_t offset) {
    if (offset < (origin == 0 ? 0 : -0x7FFFFFFFLL - 1) || offset > 0xFFFFFFFFLL) return -1;
    std::uint32_t value = std::uint32_t(offset);
    DosRegisters r = {};
    r.ax = std::uint16_t(0x4200 | origin);
    r.bx = std::uint16_t(h);
    r.cx = std::uint16_t(value >> 16);
    r.dx = std::uint16_t(value);
    dos_interrupt(&r);
    if (r.carry) return -1;
    return std::int64_t(std::uint32_t(r.dx) << 16 | r.ax);
}

} // namespace

int dos_program_path(char* out, std::size_t capacity) {
    // The environment's strings end with an empty one; a count word (1) and the program's
    // full path follow (DOS 3 and later).
    std::uint16_t environment = far_read_word(dos_psp_segment, environment_pointer);
    if (environment == 0 || capacity == 0) return -1;
    constexpr std::uint32_t environment_limit = 0x8000; // DOS's own limit is 32 KB
    std::uint32_t at = 0;
    while (at < environment_limit && far_read_byte(environment, at) != 0) {
        while (at < environment_limit && far_read_byte(environment, at) != 0) ++at;
        ++at;
    }
    ++at; // the empty string: an empty environment is this zero alone
    if (at >= environment_limit || far_read_word(environment, at) == 0) return -1;
    at += 2;
    for (std::size_t i = 0; i < capacity; ++i, ++at) {
        out[i] = char(far_read_byte(environment, at));
        if (out[i] == 0) return i == 0 ? -1 : 0;
    }
    return -1;
}

DosHandle dos_open_read(const char* path) {
    bool failed;
    std::uint16_t handle = call(0x3D00, path, 0, &failed);
    return failed ? dos_no_handle : DosHandle(handle);
}

std::int32_t dos_read(DosHandle h, void* buffer, std::uint32_t count) {
    return move_bytes(0x3F00, h, static_cast<std::uint8_t*>(buffer), count);
}

std::int64_t dos_seek(DosHandle h, std::int64_t offset, DosSeek origin) {
    return seek(h, origin == DosSeek::from_current ? 1 : 0, offset);
}

std::int64_t dos_file_length(DosHandle h) {
    std::int64_t here = seek(h, 1, 0);
    if (here < 0) return -1;
    std::int64_t length = seek(h, 2, 0);
    seek(h, 0, here);
    return length;
}

// DOS writes a file's last sectors from its buffers at the close, and says when that failed.
int dos_close(DosHandle h) {
    if (h == dos_no_handle) return 0;
    if (h == partial_handle) partial_handle = dos_no_handle;
    DosRegisters r = {};
    r.ax = 0x3E00;
    r.bx = std::uint16_t(h);
    dos_interrupt(&r);
    return r.carry ? -1 : 0;
}

// DOS closes at once.
int dos_close_later(DosHandle h) {
    return dos_close(h);
}

int dos_close_result(int ticket) {
    return ticket;
}

namespace {

DosCreateFailure create_failure;

// Asked of DOS right after the create failed, before another call replaces its extended error
// (59h; the critical error handler fails the call, which 59h then names: 53h "fail on int 24h"
// becomes the write protection behind it). A directory without a free entry is "access denied"
// (05h) to MS-DOS and "file not found" (02h) to some others' FAT code (a missing folder on the
// way would be 03h): at a name where nothing stands, either is a full folder, or a full disk
// where no cluster is left to grow a subdirectory by.
DosCreateFailure failure_of_create(const char* path) {
    // 59h leaves DS, ES and BP changed, which the program's code keeps throughout.
    std::uint16_t error = 0x5900, level = 0;
    asm volatile("pushw %%ds\n\tpushw %%es\n\tpushw %%bp\n\tint $0x21\n\t"
                 "popw %%bp\n\tpopw %%es\n\tpopw %%ds"
                 : "+a"(error), "+b"(level)
                 :
                 : "cx", "dx", "si", "di", "memory");
    if (error == 0x13) return DosCreateFailure::write_protected;
    if (error == 0x27 || error == 0x70) return DosCreateFailure::disk_full;
    if ((error != 0x05 && error != 0x02) || dos_get_attributes(path) >= 0)
        return DosCreateFailure::other;
    return dos_free_bytes(path[0] != 0 && path[1] == ':' ? (path[0] & 0x1F) : 0) == 0
               ? DosCreateFailure::disk_full
               : DosCreateFailure::folder_full;
}

} // namespace

DosCreateFailure dos_create_failure() {
    return create_failure;
}

// A name like CON, NUL or PRN (with any extension, in any directory) is a device to DOS, and
// "creating" it opens the device: the file's bytes would go to the screen, nowhere or the
// printer. Such a create fails here (device information, 4400h, bit 7), so the entry counts
// as not written instead of as installed. DOS files have no permission bits: the mode is left.
DosHandle dos_create(const char* path, std::uint16_t) {
    bool failed;
    std::uint16_t handle = call(0x3C00, path, 0, &failed);
    if (failed) {
        create_failure = failure_of_create(path);
        return dos_no_handle;
    }
    DosRegisters info = {};
    info.ax = 0x4400;
    info.bx = handle;
    dos_interrupt(&info);
    if (!info.carry && (info.dx & 0x80) != 0) {
        dos_close(DosHandle(handle));
        create_failure = DosCreateFailure::device_name;
        return dos_no_handle;
    }
    std::size_t length = std::strlen(path);
    if (length < sizeof partial_path) {
        std::memcpy(partial_path, path, length + 1);
        partial_handle = DosHandle(handle);
    }
    return DosHandle(handle);
}

std::int32_t dos_write(DosHandle h, const void* buffer, std::uint32_t count) {
    // A write of no bytes would cut the file at its position.
    if (count == 0) return 0;
    return move_bytes(0x4000, h, static_cast<std::uint8_t*>(const_cast<void*>(buffer)), count);
}

namespace {

// A root directory has no directory entry, and some DOS versions fail 4300h on it; whether the
// root exists is then asked of find first (4Eh) on its entries, which answers "no more files"
// (12h) for an empty root and a path or drive error for a root that is not there.
bool names_a_root(const char* path) {
    const char* rest = path[0] != 0 && path[1] == ':' ? path + 2 : path;
    if (*rest != '\\') return false;
    while (*rest == '\\') ++rest;
    return *rest == 0;
}

bool root_exists(const char* path) {
    char pattern[8];
    std::size_t n = path[0] != 0 && path[1] == ':' ? 2 : 0;
    std::memcpy(pattern, path, n);
    std::memcpy(pattern + n, "\\*.*", 5);
    DosRegisters r = {};
    r.ax = 0x4E00;
    r.cx = 0x37; // every kind of entry
    r.dx = near_offset(pattern);
    dos_interrupt(&r);
    return !r.carry || r.ax == 0x12;
}

} // namespace

int dos_get_attributes(const char* path) {
    DosRegisters r = {};
    r.ax = 0x4300;
    r.dx = near_offset(path);
    dos_interrupt(&r);
    if (!r.carry) return r.cx;
    return names_a_root(path) && root_exists(path) ? dos_attr_directory : -1;
}

namespace {
// DOS's error code of the last directory not made.
int make_dir_error;
} // namespace

int dos_make_dir(const char* path, std::uint16_t) {
    bool failed;
    make_dir_error = call(0x3900, path, 0, &failed);
    return failed ? -1 : 0;
}

int dos_remove_dir(const char* path) {
    bool failed;
    call(0x3A00, path, 0, &failed);
    return failed ? -1 : 0;
}

int dos_last_error() {
    return make_dir_error;
}

int dos_delete(const char* path) {
    bool failed;
    call(0x4100, path, 0, &failed);
    return failed ? -1 : 0;
}

int dos_change_dir(const char* path) {
    bool failed;
    call(0x3B00, path, 0, &failed);
    return failed ? -1 : 0;
}

int dos_current_dir(char* out, std::size_t capacity) {
    char path[64]; // what 47h may write: 63 bytes and the zero
    DosRegisters r = {};
    r.ax = 0x4700;
    r.si = near_offset(path);
    dos_interrupt(&r);
    std::size_t length = r.carry ? capacity : std::strlen(path);
    if (length >= capacity) return -1;
    std::memcpy(out, path, length + 1);
    return 0;
}

void dos_select_drive(int drive) {
    DosRegisters r = {};
    r.ax = 0x0E00;
    r.dx = std::uint16_t(drive & 0xFF);
    dos_interrupt(&r);
}

int dos_current_drive() {
    DosRegisters r = {};
    r.ax = 0x1900;
    dos_interrupt(&r);
    return r.ax & 0xFF;
}

std::int64_t dos_free_bytes(int drive) {
    DosRegisters r = {};
    r.ax = 0x3600;
    r.dx = std::uint16_t(drive & 0xFF);
    dos_interrupt(&r);
    if (r.ax == 0xFFFF) return -1;
    return std::int64_t(std::uint32_t(r.ax) * r.cx) * r.bx;
}

std::int32_t dos_cluster_bytes(int drive) {
    DosRegisters r = {};
    r.ax = 0x3600;
    r.dx = std::uint16_t(drive & 0xFF);
    dos_interrupt(&r);
    if (r.ax == 0xFFFF) return -1;
    return std::int32_t(std::uint32_t(r.ax) * r.cx);
}

// The words go to DOS as they are, whatever they name: DOS stores what it is given, and a
// directory listing shows the same words the archive held.
int dos_set_file_time(DosHandle h, std::uint16_t time, std::uint16_t date) {
    DosRegisters r = {};
    r.ax = 0x5701;
    r.bx = std::uint16_t(h);
    r.cx = time;
    r.dx = date;
    dos_interrupt(&r);
    return r.carry ? -1 : 0;
}

void dos_print(std::uint16_t handle, const char* text) {
    move_bytes(0x4000, DosHandle(handle), reinterpret_cast<std::uint8_t*>(const_cast<char*>(text)),
               std::uint32_t(std::strlen(text)));
}

namespace {

// Standard output is the console itself (not a file, not another device): device information
// bits 7 (a device) and 1 (the console's output).
bool output_is_console() {
    DosRegisters r = {};
    r.ax = 0x4400;
    r.bx = dos_stdout;
    dos_interrupt(&r);
    return !r.carry && (r.dx & 0x82) == 0x82;
}

} // namespace

// On the console, a text's control codes show as their glyphs, as on the screen, instead of
// acting (a bell, a backspace, a tab, and with ANSI.SYS loaded an escape sequence that recolours
// the screen or reassigns keys); LF, and CR before an LF or at the text's end, stay line ends.
// Into a file the bytes go unchanged.
void console_print(const char* text) {
    dos_display_hand_back();
    if (!output_is_console()) {
        dos_print(dos_stdout, text);
        return;
    }
    const char* run = text;
    for (const char* p = text;; ++p) {
        auto c = static_cast<std::uint8_t>(*p);
        bool line_end = c == '\n' || (c == '\r' && (p[1] == '\n' || p[1] == 0));
        if (c >= 0x20 || line_end) continue;
        move_bytes(0x4000, dos_stdout, reinterpret_cast<std::uint8_t*>(const_cast<char*>(run)),
                   std::uint32_t(p - run));
        if (c == 0) return;
        dos_console_glyph(c);
        run = p + 1;
    }
}

// DOS writes the file's last sectors and its date at the close, which the process's end makes
// too: a break after this loses nothing of it.
void dos_file_complete(DosHandle h) {
    if (h == partial_handle) partial_handle = dos_no_handle;
}

// Told on standard error, which stays on the screen when the output is redirected.
void dos_remove_partial_file() {
    if (partial_handle == dos_no_handle) return;
    dos_close(partial_handle);
    bool failed;
    call(0x4100, partial_path, 0, &failed);
    if (failed) return;
    dos_print(dos_stderr, "Removed the incomplete file ");
    dos_print(dos_stderr, partial_path);
    dos_print(dos_stderr, "\r\n");
}
