// Previews. The screens are decoded into a cell buffer by the stub's own decoder, which is the
// grid the stub draws into. On a terminal the grid is shown through the stub's terminal layer
// (pc_start, pc_read_key, pc_stop), elsewhere as one frame of its renderer; the PNG goes
// through libansilove's binary (.BIN) renderer, whose input is exactly these cells.
#include "tools/preview.h"

#include <algorithm>
#include <ansilove.h>
#include <cctype>
#include <cstring>
#include <dlfcn.h>
#include <fstream>
#include <sys/ioctl.h>
#include <unistd.h>

#include "installer/destination.h"
#include "installer/run.h"
#include "payload/settings.h"
#include "platform/host/term_render.h"
#include "platform/pc.h"
#include "textui/boxes.h"
#include "textui/images.h"
#include "textui/panel.h"
#include "textui/uncrunch.h"
#include "tools/ansi_art.h"
#include "tools/host_file.h"
#include "tools/installer_file.h"
#include "tools/safe_file.h"
#include "tools/stub_settings.h"

namespace {

constexpr int cell_count = pc_columns * pc_rows;
constexpr std::uint8_t blank_attribute = 0x07;
constexpr std::uint8_t title_attribute = 0x1E;

void clear_cells(PreviewImage* out) {
    for (int i = 0; i < cell_count; ++i) {
        out->cells[2 * i] = ' ';
        out->cells[2 * i + 1] = blank_attribute;
    }
}

void put_cell(PreviewImage* out, int cell, std::uint8_t character, std::uint8_t attribute) {
    if (cell < 0 || cell >= cell_count) return;
    out->cells[2 * cell] = character;
    out->cells[2 * cell + 1] = attribute;
}

bool ends_with_ignoring_case(const std::string& text, const std::string& end) {
    if (text.size() < end.size()) return false;
    return std::equal(end.begin(), end.end(), text.end() - std::ptrdiff_t(end.size()),
                      [](char a, char b) { return std::toupper(a) == std::toupper(b); });
}

bool write_all(int fd, const std::string& bytes) {
    std::size_t done = 0;
    while (done < bytes.size()) {
        ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
        if (n <= 0) return false;
        done += std::size_t(n);
    }
    return true;
}

} // namespace

void uncrunch_cells(const std::uint8_t* image, std::uint16_t length, PreviewImage* out) {
    clear_cells(out);
    uncrunch_screen_into(out->cells, image, length, 0);
}

const char* const preview_screen_names[7] = {"title",    "main",     "field",  "overwrite",
                                             "progress", "complete", "damaged"};

bool preview_screen_named(const std::string& name, PreviewScreen* out) {
    for (std::size_t i = 0; i < std::size(preview_screen_names); ++i)
        if (name == preview_screen_names[i]) {
            *out = PreviewScreen(i);
            return true;
        }
    return false;
}

namespace {

// The panel as the entry's last chunk leaves it (an empty entry writes none).
void show_entry_written(std::uint16_t number, const std::string& name, std::uint32_t size,
                        std::uint32_t done) {
    show_entry(number, name.c_str());
    show_status(1);
    if (size > 0) show_progress(done, size);
}

// The screens the run draws over its main screen, drawn by the run's own code in the order the
// run draws them.
void draw_run_screen(std::uint8_t* block, PreviewScreen which, const PreviewEntries& e) {
    const SettingsScreen main = settings_main_image(block);
    draw_main_screen(main.code, main.length, settings_text(block, SettingsText::title));
    set_panel_entry_count(e.count);
    std::string destination = settings_text(block, SettingsText::destination);
    switch (which) {
    case PreviewScreen::field:
        draw_destination_field(destination.substr(0, destination_field_max).c_str());
        break;
    case PreviewScreen::overwrite:
        // The question names the file by its path below the destination.
        draw_overwrite_question(e.first_name.c_str());
        break;
    case PreviewScreen::progress:
        show_entry_written(1, e.first_name, e.first_size, e.first_size / 2);
        break;
    default:
        show_entry_written(e.count, e.last_name, e.last_size, e.last_size);
        draw_ending_box(which == PreviewScreen::damaged,
                        settings_text(block, SettingsText::completion),
                        settings_text(block, SettingsText::contact));
        break;
    }
}

} // namespace

void preview_from_settings(const StubSettings& settings, PreviewScreen which, PreviewImage* out,
                           const PreviewEntries& entries) {
    if (which == PreviewScreen::title) {
        std::memcpy(out->cells, settings.title_image.data(), pc_screen_bytes);
        return;
    }
    if (which == PreviewScreen::main) {
        uncrunch_cells(settings.main_image.data(), std::uint16_t(settings.main_image.size()), out);
        const std::string& title = settings.texts[int(SettingsText::title)];
        int x = (pc_columns - int(title.size())) / 2; // 1-based column, as the stub puts it
        for (std::size_t i = 0; i < title.size(); ++i)
            put_cell(out, x - 1 + int(i), static_cast<std::uint8_t>(title[i]), title_attribute);
        return;
    }
    // The run's own drawing reads a block of the stub's layout. It never shows the title
    // image there, which is left blank, so a main screen of either layout always fits.
    StubSettings for_run = settings;
    for_run.layout = settings_layout;
    for_run.title_image.fill(0);
    std::vector<std::uint8_t> block(settings_block_bytes);
    stub_settings_write(block.data(), for_run);
    std::uint8_t* grid = pc_text_memory();
    std::vector<std::uint8_t> saved(grid, grid + pc_screen_bytes);
    draw_run_screen(block.data(), which, entries);
    std::memcpy(out->cells, grid, pc_screen_bytes);
    std::memcpy(grid, saved.data(), pc_screen_bytes);
}

std::string load_preview(const std::string& path, PreviewScreen which, PreviewImage* out) {
    std::vector<std::uint8_t> bytes;
    std::string error =
        read_host_file(path, bytes, "an installer, a stub, an IMAGE.BIN or an IMAGE.ANS");
    if (!error.empty()) return error;
    if (holds_settings_tag(bytes)) {
        SettingsSpot spot = stub_settings_find(bytes);
        if (!spot.error.empty()) return path + ": " + spot.error;
        // An installer's own entries; a stub (or a payload that cannot be read) gets the
        // stand-in.
        PreviewEntries entries;
        InstallerFile file = parse_installer(bytes, path);
        if (file.error.empty() && !file.entries.empty()) {
            const EntryHeader& first = file.entries.front().header;
            const EntryHeader& last = file.entries.back().header;
            entries = {file.trailer_count, first.name, last.name, first.original_size,
                       last.original_size};
        }
        preview_from_settings(stub_settings_read(bytes.data() + spot.offset, spot.layout), which,
                              out, entries);
        return "";
    }
    if (which != PreviewScreen::title && which != PreviewScreen::main)
        return path + ": the " + preview_screen_names[int(which)] +
               " screen is drawn from an installer's settings, and this is a picture (show it "
               "with --title)";
    if (ends_with_ignoring_case(path, ".ans")) {
        // The same reading of the art as build gives it, so the preview shows what ships.
        RawScreen screen = ansi_art_to_screen(bytes);
        std::memcpy(out->cells, screen.data(), pc_screen_bytes);
        return "";
    }
    if (bytes.size() == pc_screen_bytes) {
        std::memcpy(out->cells, bytes.data(), pc_screen_bytes);
        return "";
    }
    return path + ": neither an installer (no settings block), an .ANS text, nor a raw " +
           std::to_string(pc_screen_bytes) + "-byte .BIN screen";
}

namespace {

// The PNG renderer and the image libraries it pulls in (dozens of them) are loaded on the first
// PNG asked for: every other command would otherwise pay for their loading at each start.
struct PngRenderer {
    decltype(&ansilove_init) init;
    decltype(&ansilove_binary) binary;
    decltype(&ansilove_error) error;
    decltype(&ansilove_clean) clean;
};

template <typename F> bool look_up(void* library, const char* name, F* out) {
    *out = reinterpret_cast<F>(dlsym(library, name));
    return *out != nullptr;
}

const PngRenderer* png_renderer(std::string* error) {
    static PngRenderer renderer{};
    if (renderer.clean != nullptr) return &renderer;
    void* library = dlopen(SFX_ANSILOVE_LIBRARY, RTLD_NOW | RTLD_LOCAL);
    if (library == nullptr) {
        const char* why = dlerror();
        *error = std::string("the PNG renderer (" SFX_ANSILOVE_LIBRARY ") cannot be loaded") +
                 (why ? std::string(": ") + why : std::string());
        return nullptr;
    }
    PngRenderer found{};
    if (!look_up(library, "ansilove_init", &found.init) ||
        !look_up(library, "ansilove_binary", &found.binary) ||
        !look_up(library, "ansilove_error", &found.error) ||
        !look_up(library, "ansilove_clean", &found.clean)) {
        *error = "the PNG renderer (" SFX_ANSILOVE_LIBRARY ") lacks a function it should have";
        dlclose(library);
        return nullptr;
    }
    renderer = found;
    return &renderer;
}

} // namespace

std::string write_preview_png(const PreviewImage& image, const std::string& png_path) {
    std::string error;
    const PngRenderer* png = png_renderer(&error);
    if (png == nullptr) return error;
    ansilove_ctx ctx;
    ansilove_options options;
    if (png->init(&ctx, &options) != 0) return "the PNG renderer cannot start";
    // libansilove reads the cells from the context's buffer; it is ours, not a mapped file.
    std::vector<std::uint8_t> cells(image.cells, image.cells + pc_screen_bytes);
    ctx.buffer = cells.data();
    ctx.length = cells.size();
    ctx.maplen = 0;
    options.columns = pc_columns;
    options.font = ANSILOVE_FONT_CP437;
    options.bits = 8;
    // Bit 7 blinks on the PC and in the terminal preview alike (the installer never switches it
    // to bright backgrounds), so the picture shows a blinking cell in its visible phase: the
    // character over the dark background of bits 4-6.
    options.icecolors = false;
    if (png->binary(&ctx, &options) != 0)
        error = std::string("the PNG cannot be drawn: ") + png->error(&ctx);
    else
        // Written as every output is (tools/safe_file.h), not by the renderer, which would
        // open the name as it stands: through a link, or waiting for a FIFO's reader.
        write_bytes_replacing(
            png_path,
            std::vector<std::uint8_t>(ctx.png.buffer, ctx.png.buffer + std::max(ctx.png.length, 0)),
            0644, &error);
    ctx.buffer = nullptr;
    ctx.length = 0;
    png->clean(&ctx);
    return error;
}

std::string preview_terminal_frame(const PreviewImage& image) {
    TermView view{};
    view.valid = false; // the frame starts from a cleared screen
    PcCursor hidden{pc_rows - 1, 0, 0x20, 0x00};
    std::vector<char> frame(term_frame_capacity);
    std::size_t n =
        term_render(&view, image.cells, hidden, term_style_from_environment(), frame.data());
    return std::string(frame.data(), n);
}

std::string show_preview(const PreviewImage& image, int fd) {
    std::string frame = preview_terminal_frame(image);
    // Not the terminal the installer's layer draws on (standard input and output): the frame as
    // bytes, for a file or for a terminal that has no keyboard to end the preview with.
    if (fd != STDOUT_FILENO || !isatty(fd) || !isatty(STDIN_FILENO)) {
        // Autowrap off while the 80th column is written, so the picture also shows right when
        // the saved bytes are sent to a terminal later.
        if (!write_all(fd, "\x1b[?7l" + frame + "\x1b[0m\x1b[?7h\x1b[?25h\r\n"))
            return "the preview cannot be written";
        return "";
    }
    winsize size{};
    if (ioctl(fd, TIOCGWINSZ, &size) == 0 && size.ws_col > 0 &&
        (size.ws_col < pc_columns || size.ws_row < pc_rows))
        return "the terminal is " + std::to_string(size.ws_col) + "x" +
               std::to_string(size.ws_row) + "; the screen needs 80x25 (or use --png)";
    // The installer's own terminal layer: the alternate screen, a key read raw, and on a signal
    // (or Ctrl-Z) the terminal handed back exactly as the installer hands it back.
    std::memcpy(pc_text_memory(), image.cells, pc_screen_bytes);
    pc_set_cursor_shape(0x20, 0x00);
    if (pc_start() != 0) return "the screen cannot be shown here (see above; or use --png)";
    pc_read_key();
    pc_stop();
    return "";
}
