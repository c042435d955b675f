// The PC display and keyboard on an ANSI terminal, and the console output beside them.
//
// The grid is plain memory here: two 4000-byte text buffers and the video-mode byte 3, blank
// (0x20 on 0x07) until the interface draws. Nothing reaches the terminal until the platform
// presents: before every key wait, and on pc_present_soon at most every 30 ms. The first
// present enters the alternate screen; console output leaves it (the user's own screen, with
// its scrollback and prompt, comes back and the text goes below it) and the next present
// enters it again with a full redraw.
//
// Lifecycle: pc_start checks the terminal, installs the signal handlers and sets raw mode, in
// that order; every step sets a flag as it succeeds, and term_shutdown undoes exactly the steps
// whose flags are set, using only async-signal-safe calls. pc_stop, SIGTERM, SIGHUP, a crash
// signal and a lost terminal all end there, so the terminal gets its mode, cursor and screen
// back however the program ends; a signal that ends the run in the middle of a file also
// removes that file and names it. Raw mode keeps the terminal's signal keys, because a user on a
// terminal expects them to work: the interrupt and quit keys (Ctrl-C, Ctrl-\) end the run as
// SIGINT does (once every file is closed, they are the Ctrl-C key: pc_break_reads_as_key), and the
// suspend key (Ctrl-Z) stops it as a job: the shell gets its terminal back in its own mode, and
// when the job goes on the installer takes it again and redraws.
//
// Console output shows texts as the grid does: each code page 437 byte as its glyph (UTF-8 or
// an ASCII look-alike), so that a control code in a text cannot steer the terminal. Only the
// texts' line ends pass as they are: LF, and CR before it.
#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <poll.h>
#include <sys/ioctl.h>
#include <sys/syscall.h>
#include <termios.h>
#include <unistd.h>

#include "platform/cp437.h"
#include "platform/dos.h"
#include "platform/host/file_writer.h"
#include "platform/host/run_end.h"
#include "platform/host/term_keys.h"
#include "platform/host/term_render.h"
#include "platform/pc.h"

namespace {

constexpr int escape_timeout_ms = 100; // an Esc with nothing after it this long is the Esc key
constexpr long present_interval_ns = 30'000'000;
constexpr int room_wait_ms = 200; // for a terminal asked to grow to do it
constexpr std::size_t input_capacity = 64;
static_assert(input_capacity > term_key_longest, "a whole sequence must fit behind typed keys");

// Every signal whose default action ends the process, so that none of them can leave the terminal
// raw: termination requests, crashes, limits and timers; and the two of job control. SIGQUIT
// ends the run as SIGINT does (platform/host/run_end.h). SIGXFSZ is noted and survived: a write
// past the file size limit then fails, and the entry counts as damaged like any failed write.
// A byte each (the braces refuse a number that does not fit one).
constexpr std::uint8_t handled_signals[] = {SIGTERM, SIGHUP,   SIGINT,  SIGQUIT, SIGSEGV,   SIGBUS,
                                            SIGABRT, SIGFPE,   SIGILL,  SIGTRAP, SIGSYS,    SIGXCPU,
                                            SIGPIPE, SIGALRM,  SIGUSR1, SIGUSR2, SIGVTALRM, SIGPROF,
                                            SIGXFSZ, SIGWINCH, SIGTSTP, SIGCONT};
constexpr int handled_count = sizeof handled_signals;

// Everything the terminal layer keeps. One zero-initialised instance, with no constructor; its
// grids are blanked before main (below).
struct TermState {
    std::uint8_t memory[2][pc_screen_bytes]; // colour, monochrome text memory
    PcCursor cursor;

    bool started;
    TermStyle style;
    TermView view;
    termios saved_mode;
    termios running_mode; // raw, as pc_start set it and a job taken back sets it again
    struct sigaction saved_actions[handled_count];
    struct sigaction action; // the handlers' own

    // Steps of the start that the shutdown undoes; set in order, cleared as undone.
    volatile sig_atomic_t handlers_installed;
    volatile sig_atomic_t raw_mode;
    volatile sig_atomic_t alternate_screen;
    volatile sig_atomic_t resized;           // also: redraw whole (the job went on after a stop)
    volatile sig_atomic_t stopped_on_screen; // the grid was up when the job was stopped
    volatile sig_atomic_t break_is_key;      // pc_break_reads_as_key: SIGINT, SIGQUIT are Ctrl-C
    volatile sig_atomic_t break_waiting;     // such a signal came, and no key read took it yet
    bool too_small;     // the terminal is smaller than the grid: a note asks for room instead
    bool room_at_start; // it was so from the start and no key has been answered yet: Esc leaves
    winsize size;       // the terminal's size when it was last measured

    std::uint8_t input[input_capacity]; // bytes read and not yet decoded: typed-ahead keys
    std::size_t input_count;
    timespec last_present;

    char frame[term_frame_capacity + 32]; // room for the enter sequence in front of a frame
};

TermState term;

// Both grids blank and the cursor in its start shape before main, so that no entry point has to
// ask whether it is the first to touch them (each asking cost the stub 144 bytes).
bool blank_grids() {
    static constexpr std::uint8_t blank_pair[4] = {0x20, 0x07, 0x20, 0x07}; // two cells a step
    static_assert(pc_screen_bytes % sizeof blank_pair == 0);
    for (auto& buffer : term.memory)
        for (int i = 0; i < pc_screen_bytes; i += int(sizeof blank_pair))
            std::memcpy(buffer + i, blank_pair, sizeof blank_pair);
    term.cursor = {0, 0, 6, 7};
    return true;
}

[[maybe_unused]] const bool grids_blank = blank_grids();

void write_all(int fd, const char* bytes, std::size_t count) {
    while (count) {
        ssize_t n = write(fd, bytes, count);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0 && errno == EAGAIN) { // a terminal left non-blocking by whoever started us
            pollfd p{fd, POLLOUT, 0};
            poll(&p, 1, 1000);
            continue;
        }
        if (n <= 0) return; // the terminal is gone; nothing left to tell it
        bytes += n;
        count -= std::size_t(n);
    }
}

void write_text(int fd, const char* text) {
    write_all(fd, text, std::strlen(text));
}

// Gives the user's own screen back if the grid is up; true if it was. The terminal's contents
// are unknown to the renderer from then on.
bool leave_screen() {
    if (!term.alternate_screen) return false;
    write_text(STDOUT_FILENO, term_leave_sequence(term.style));
    term.alternate_screen = 0;
    term.view.valid = false;
    return true;
}

// Undoes the steps of pc_start that took effect. Async-signal-safe, and safe to repeat.
void term_shutdown() {
    term.started = false; // first: a job stopped from here on is not taken back
    leave_screen();
    if (term.raw_mode) {
        tcsetattr(STDIN_FILENO, TCSANOW, &term.saved_mode);
        term.raw_mode = 0;
    }
    if (term.handlers_installed) {
        for (int i = 0; i < handled_count; ++i) {
            sigaction(handled_signals[i], &term.saved_actions[i], nullptr);
        }
        term.handlers_installed = 0;
    }
}

// All zero: SIG_DFL, an empty mask, no flags: a stop is taken by setting this and raising the
// signal again, which the handlers do not block (SA_NODEFER).
struct sigaction default_action; // not const: in zeroed memory it costs the file nothing

// The terminal first, then the run ends as every run that a signal ends (platform/host/run_end.h):
// the file being written removed and named, and the signal's own default action, so the parent
// sees the real cause (and a crash still leaves its core).
[[noreturn]] void die_by_signal(int sig) {
    term_shutdown();
    run_end_by_signal(sig);
}

// The job goes on (SIGCONT, or a stop that the system did not carry out): raw mode again, the
// alternate screen again if the grid was up, and a whole redraw at the next present, which
// also looks at the size the terminal has now. In the background the mode change stops the
// job again (SIGTTOU) until it is brought to the foreground.
void take_terminal() {
    if (!term.started) return;
    term.raw_mode = 1;
    tcsetattr(STDIN_FILENO, TCSANOW, &term.running_mode);
    if (term.stopped_on_screen) {
        term.stopped_on_screen = 0;
        write_text(STDOUT_FILENO, term_enter_sequence());
        term.alternate_screen = 1;
    }
    term.resized = 1;
}

// SIGTSTP: the shell gets the terminal back as the installer found it, then the job stops.
void stop_job() {
    if (leave_screen()) term.stopped_on_screen = 1;
    tcsetattr(STDIN_FILENO, TCSANOW, &term.saved_mode);
    term.raw_mode = 0;
    sigaction(SIGTSTP, &default_action, nullptr);
    raise(SIGTSTP);
    sigaction(SIGTSTP, &term.action, nullptr);
    take_terminal();
}

void on_signal(int sig) {
    int saved_errno = errno; // the code the signal came in may be about to read it
    if (sig == SIGWINCH)
        term.resized = 1;
    else if (sig == SIGTSTP)
        stop_job();
    else if (sig == SIGCONT)
        take_terminal();
    else if ((sig == SIGINT || sig == SIGQUIT) && term.break_is_key)
        term.break_waiting = 1;
    else if (sig != SIGXFSZ)
        die_by_signal(sig);
    errno = saved_errno;
}

bool is_crash(int sig) {
    return sig == SIGSEGV || sig == SIGBUS || sig == SIGFPE || sig == SIGILL || sig == SIGTRAP ||
           sig == SIGSYS || sig == SIGABRT;
}

// The handlers run here, so that a stack overflow (SIGSEGV on a full stack) still restores the
// terminal.
alignas(16) char signal_stack[16384];

void install_handlers() {
    stack_t stack{};
    stack.ss_sp = signal_stack;
    stack.ss_size = sizeof signal_stack;
    const bool own_stack = sigaltstack(&stack, nullptr) == 0;
    term.action.sa_handler = on_signal;
    // Restarted calls keep the file writes of an extraction whole across a resize or a stop;
    // the key wait uses poll, which a signal interrupts anyway.
    term.action.sa_flags = SA_RESTART | SA_NODEFER | (own_stack ? SA_ONSTACK : 0);
    for (int i = 0; i < handled_count; ++i) {
        sigaction(handled_signals[i], nullptr, &term.saved_actions[i]);
        bool ignored = term.saved_actions[i].sa_handler == SIG_IGN;
        // A signal the caller chose to ignore (nohup, a shell's background job) stays ignored;
        // a crash is never ignored, whatever the caller asked.
        if (ignored && !is_crash(handled_signals[i])) continue;
        sigaction(handled_signals[i], &term.action, nullptr);
    }
    term.handlers_installed = 1;
}

// --- Start -------------------------------------------------------------------------------------

// "Error: " and the reason, as one line on standard error (a reason cut to the line's room).
// Copied by hand: the library's strncat would be in the stub for this call alone.
void report(const char* reason) {
    static constexpr char lead[] = "Error: ";
    char line[160];
    std::memcpy(line, lead, sizeof lead - 1);
    std::size_t n = sizeof lead - 1;
    while (*reason && n < sizeof line - 2) line[n++] = *reason++;
    line[n++] = '\n';
    write_all(STDERR_FILENO, line, n);
}

termios raw_mode_of(termios mode) {
    mode.c_iflag &= ~tcflag_t(IGNBRK | BRKINT | PARMRK | ISTRIP | INLCR | IGNCR | ICRNL | IXON);
    mode.c_lflag &= ~tcflag_t(ECHO | ECHONL | ICANON | IEXTEN); // ISIG stays: see the top
    mode.c_cflag &= ~tcflag_t(CSIZE | PARENB);
    mode.c_cflag |= CS8;
    // Output processing stays as it was, so console lines that end in a bare LF still return.
    mode.c_cc[VMIN] = 1;
    mode.c_cc[VTIME] = 0;
    return mode;
}

// The monotonic clock by a plain system call: the C library's fast path through the vDSO costs
// the static stub a kilobyte, and the clock is read at most once per decoded chunk.
void monotonic_now(timespec* now) {
    syscall(SYS_clock_gettime, CLOCK_MONOTONIC, now);
}

// Reads the terminal's size into `size` and centres the grid in it: -1 when the size cannot be
// read, 1 when the terminal is smaller than the grid, else 0. By a plain system call too: the
// variadic ioctl costs the static stub 70 bytes.
int measure(winsize* size) {
    if (syscall(SYS_ioctl, STDOUT_FILENO, TIOCGWINSZ, size) < 0) return -1;
    term_centre(&term.view, size->ws_col, size->ws_row);
    return size->ws_col < pc_columns || size->ws_row < pc_rows;
}

// --- Presenting --------------------------------------------------------------------------------

// The note shown while the terminal is too small: a line with the size needed and the size it
// has, and one with what the user can do. Returns its length.
std::size_t write_room_note(char* at) {
    char* start = at;
    const char lead[] = "\x1b[0m\x1b[2J\x1b[H\x1b[?25lThe installer needs 80x25; this terminal is ";
    std::memcpy(at, lead, sizeof lead - 1);
    at = term_put_decimal(at + sizeof lead - 1, term.size.ws_col);
    *at++ = 'x';
    at = term_put_decimal(at, term.size.ws_row);
    // Two rows, each short enough for a narrow terminal: autowrap is off on the grid's screen.
    const char* tail = term.room_at_start ? ".\r\nMake it larger, or press Esc to leave."
                                          : ".\r\nMake it larger to go on.";
    std::size_t n = std::strlen(tail);
    std::memcpy(at, tail, n);
    return std::size_t(at + n - start);
}

void present() {
    if (!term.started) return;
    std::size_t n = 0;
    if (!term.alternate_screen) {
        const char* enter = term_enter_sequence();
        n = std::strlen(enter);
        std::memcpy(term.frame, enter, n);
        term.alternate_screen = 1;
        term.view.valid = false;
    }
    if (term.resized) {
        term.resized = 0;
        term.view.valid = false;
        term.too_small = measure(&term.size) > 0;
    }
    if (term.too_small) {
        // The grid would land cut and folded onto the last row: ask for room instead, and
        // redraw it whole once the next resize gives it.
        if (!term.view.valid) {
            n += write_room_note(term.frame + n);
            write_all(STDOUT_FILENO, term.frame, n);
            term.view.valid = true; // the note is up; nothing more until the next resize
            term.view.cursor_form = TermCursorForm::hidden;
        }
        monotonic_now(&term.last_present);
        return;
    }
    n += term_render(&term.view, pc_text_memory(), term.cursor, term.style, term.frame + n);
    if (n) write_all(STDOUT_FILENO, term.frame, n);
    monotonic_now(&term.last_present);
}

// --- Keys --------------------------------------------------------------------------------------

[[noreturn]] void terminal_lost() {
    die_by_signal(SIGHUP);
}

// Waits up to timeout_ms (-1: no limit) for bytes from the terminal and appends them to the
// input. False when the time ran out. A resize meanwhile redraws the whole grid. A break that
// reads as a key is the Ctrl-C byte its key would have sent (the input has room: it is read
// only with less than a whole sequence in it).
bool read_input(int timeout_ms) {
    for (;;) {
        if (term.break_waiting) {
            term.break_waiting = 0;
            term.input[term.input_count++] = 0x03;
            return true;
        }
        pollfd p{STDIN_FILENO, POLLIN, 0};
        int ready = poll(&p, 1, timeout_ms);
        if (ready < 0 && errno == EINTR) {
            if (term.resized) present();
            continue;
        }
        if (ready < 0) terminal_lost();
        if (ready == 0) return false;
        ssize_t n =
            read(STDIN_FILENO, term.input + term.input_count, input_capacity - term.input_count);
        if (n < 0 && (errno == EINTR || errno == EAGAIN)) continue;
        if (n <= 0) terminal_lost();
        term.input_count += std::size_t(n);
        return true;
    }
}

void consume_input(std::size_t count) {
    std::memmove(term.input, term.input + count, term.input_count - count);
    term.input_count -= count;
}

// A terminal smaller than the grid is asked to grow to 80x25 (xterm's window operation, which
// others ignore) and given a moment to do it, its resize ending the wait; one that stays small
// gets the note on the first present and the run waits there for room.
void ask_for_room() {
    char request[32] = "\x1b[8;";
    char* at =
        term_put_decimal(request + 4, term.size.ws_row < pc_rows ? pc_rows : term.size.ws_row);
    *at++ = ';';
    at = term_put_decimal(at, term.size.ws_col < pc_columns ? pc_columns : term.size.ws_col);
    *at++ = 't';
    write_all(STDOUT_FILENO, request, std::size_t(at - request));
    term.resized = 0;
    for (int waited = 0; waited < room_wait_ms && !term.resized; waited += 10) poll(nullptr, 0, 10);
    term.too_small = measure(&term.size) > 0;
    term.room_at_start = term.too_small;
}

} // namespace

std::uint8_t pc_video_mode() {
    return 3;
}

std::uint8_t* pc_text_memory() {
    return term.memory[pc_video_mode() == 7 ? 1 : 0];
}

void pc_set_cursor_shape(std::uint8_t start_line, std::uint8_t end_line) {
    term.cursor.start_line = start_line;
    term.cursor.end_line = end_line;
}

void pc_set_cursor_position(std::uint8_t row, std::uint8_t column) {
    term.cursor.row = row;
    term.cursor.column = column;
}

PcCursor pc_get_cursor() {
    return term.cursor;
}

std::uint16_t pc_read_key() {
    if (!term.started) return 0x011B; // no keyboard without a terminal: the answer that ends
    present();
    writer_flush(); // the files in flight go on while the user reads the question
    for (;;) {
        if (term.input_count == 0) read_input(-1);
        TermKeyOptions options{term.style.utf8, false};
        TermKey k = term_decode_key(term.input, term.input_count, options);
        if (k.status == TermKeyStatus::need_more) {
            if (read_input(escape_timeout_ms)) continue;
            options.at_end = true;
            k = term_decode_key(term.input, term.input_count, options);
        }
        consume_input(k.length);
        if (k.status != TermKeyStatus::key) continue;
        // While the terminal is too small the user cannot see what a key would answer; only
        // Esc, while nothing has been seen yet, leaves as at the title.
        if (!term.too_small || (term.room_at_start && k.key == 0x011B)) {
            term.room_at_start = false;
            return k.key;
        }
    }
}

// Straight to the terminal, between frames: BEL draws nothing and moves no cursor.
void pc_beep() {
    if (term.started) write_all(STDOUT_FILENO, "\a", 1);
}

PathForm pc_destination_form() {
    return PathForm::host;
}

const char* pc_destination_hint() {
    return pc_host_destination_hint;
}

void pc_present_soon() {
    if (!term.started) return;
    timespec now;
    monotonic_now(&now);
    long elapsed = (now.tv_sec - term.last_present.tv_sec) * 1'000'000'000L +
                   (now.tv_nsec - term.last_present.tv_nsec);
    if (elapsed >= present_interval_ns) present();
}

int pc_start() {
    if (term.started) return 0;
    if (!isatty(STDIN_FILENO) || !isatty(STDOUT_FILENO)) {
        report("the installer must run in a terminal; its input or output is not one.");
        return -1;
    }
    term.style = term_style_from_environment();
    if (term.style.dumb) { // no cursor moves, no colours: no screen to draw on
        report("a dumb terminal (TERM=dumb) cannot show the installer.");
        return -1;
    }
    int small = measure(&term.size);
    if (small < 0) {
        report("the size of the terminal cannot be read; the installer needs at least 80x25.");
        return -1;
    }
    if (tcgetattr(STDIN_FILENO, &term.saved_mode) < 0) {
        report("the terminal's mode cannot be read.");
        return -1;
    }
    term.view.valid = false;
    term.started = true;
    install_handlers();
    term.running_mode = raw_mode_of(term.saved_mode);
    term.raw_mode = 1; // before the change: a signal right after it must find it to undo
    if (tcsetattr(STDIN_FILENO, TCSANOW, &term.running_mode) < 0) {
        term_shutdown();
        report("the terminal cannot be set to read single keys.");
        return -1;
    }
    if (small) ask_for_room();
    return 0;
}

void pc_stop() {
    term_shutdown();
}

void pc_break_reads_as_key() {
    term.break_is_key = 1;
}

void console_print(const char* text) {
    leave_screen();
    // The screen's style; before the start none is known, and the look-alikes are safe.
    for (; *text; ++text) {
        char glyph[cp437_utf8_max];
        std::uint8_t c = std::uint8_t(*text);
        std::size_t n = 1;
        // A CR ends a line only before the LF: alone it would let a text overwrite its own line.
        // A text's last CR counts as a line end too, since the run ends each text with CR LF.
        if (c == '\n' || (c == '\r' && (text[1] == '\n' || text[1] == 0)))
            glyph[0] = char(c);
        else
            n = term_glyph(c, term.style, glyph);
        write_all(STDOUT_FILENO, glyph, n);
    }
}
