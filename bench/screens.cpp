// The installer's screens as raw 4000-byte images, for the documentation's pictures.
//
// Runs the installer's own run on the test double with scripted keys, and every time the run
// waits on a key writes the displayed grid (the double's colour text buffer: character and
// attribute byte per cell, row by row, the same form as a raw .BIN screen) to a file. The
// pictures are then the real screens, cell for cell; `sfxkit preview IMAGE.BIN --png` turns
// them into PNGs (docs/make_screenshots.sh does both).
//
// Usage: screens INSTALLER DAMAGED_INSTALLER OUTDIR
//   INSTALLER          a sound installer with at least three entries
//   DAMAGED_INSTALLER  the same with a byte of an entry's data changed
// Writes OUTDIR/<picture>.BIN for every picture of the scenes below, and progress.BIN.
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "installer/run.h"
#include "payload/settings.h"
#include "platform/double/test_double.h"
#include "platform/pc.h"
#include "tests/support/settings_screens.h"
#include "textui/images.h"
#include "textui/panel.h"

namespace {

constexpr int drive_c = 2;
const DoubleKey any_key{'x', 0x2D};
const DoubleKey no_key{'n', 0x31};

// One run: its keys, and for each key wait in order the name of the picture taken there
// (nullptr: no picture).
struct Scene {
    const char* installer_kind; // "sound" or "damaged"
    bool keep_drives;           // run over the files the previous scene installed
    bool ask_overwrite;         // the overwrite flag cleared, so existing files are asked about
    std::int64_t free_bytes;    // free space of C:, or -1 for the double's default
    std::vector<DoubleKey> keys;
    std::vector<const char*> pictures;
};

struct Capture {
    const std::vector<const char*>* pictures;
    std::string directory;
    int written = 0;
};

void write_grid(const std::string& path) {
    std::FILE* f = std::fopen(path.c_str(), "wb");
    if (!f || std::fwrite(double_colour_memory(), 1, pc_screen_bytes, f) != pc_screen_bytes) {
        std::fprintf(stderr, "screens: cannot write %s\n", path.c_str());
        std::exit(1);
    }
    std::fclose(f);
}

void capture(std::size_t keys_read, void* context) {
    Capture& c = *static_cast<Capture*>(context);
    if (keys_read >= c.pictures->size() || !(*c.pictures)[keys_read]) return;
    write_grid(c.directory + "/" + (*c.pictures)[keys_read] + ".BIN");
    ++c.written;
}

// The run reads no key while it extracts, so the panel at work cannot be caught at a key
// wait; it is drawn here by the run's own calls, as the run makes them for the third of three
// entries, part written.
void progress_picture(const std::string& directory) {
    double_reset();
    draw_settings_main_screen();
    set_panel_entry_count(3);
    show_entry(3, "SQUARES.DAT");
    show_status(1);
    show_progress(20480, 32768);
    write_grid(directory + "/progress.BIN");
}

bool run_scene(const Scene& s, const char* installer, const std::string& directory,
               const unsigned char* shipped) {
    std::memcpy(settings_block, shipped, settings_block_bytes);
    if (s.ask_overwrite) settings_block[settings_overwrite_at] = 0;
    if (!s.keep_drives) double_reset();
    double_set_free_bytes(drive_c, s.free_bytes);
    double_set_program_path(installer);
    double_clear_console();
    double_set_keys(s.keys.data(), s.keys.size());
    Capture c{&s.pictures, directory};
    double_watch_key_waits(capture, &c);
    run_installer(installer);
    double_watch_key_waits(nullptr, nullptr);
    int wanted = 0;
    for (const char* p : s.pictures) wanted += p != nullptr;
    if (c.written != wanted) {
        std::fprintf(stderr, "screens: a scene took %d of its %d pictures\n%s", c.written, wanted,
                     double_console().c_str());
        return false;
    }
    return true;
}

} // namespace

int main(int argc, char** argv) {
    if (argc != 4) {
        std::fprintf(stderr, "usage: screens INSTALLER DAMAGED_INSTALLER OUTDIR\n");
        return 2;
    }
    double_set_failure_hook([](const char* message) {
        std::fprintf(stderr, "screens: %s\n", message);
        std::exit(1);
    });
    const Scene scenes[] = {
        // title, destination field, completion box
        {"sound",
         false,
         false,
         -1,
         {double_key_enter, double_key_enter, any_key},
         {"title", "destination", "complete"}},
        // the same destination again, asked about the files already there
        {"sound",
         true,
         true,
         -1,
         {double_key_enter, double_key_enter, no_key, no_key, no_key, any_key},
         {nullptr, nullptr, "overwrite"}},
        // a damaged entry
        {"damaged",
         false,
         false,
         -1,
         {double_key_enter, double_key_enter, any_key},
         {nullptr, nullptr, "damaged"}},
        // a destination drive without room: the message, then Esc in the field
        {"sound",
         false,
         false,
         1000,
         {double_key_enter, double_key_enter, any_key, double_key_esc},
         {nullptr, nullptr, "no-room"}},
    };
    std::vector<unsigned char> shipped(settings_block, settings_block + settings_block_bytes);
    // The double takes a path that starts with '/' as a host path, anything else as DOS.
    char sound[PATH_MAX], damaged[PATH_MAX];
    if (!realpath(argv[1], sound) || !realpath(argv[2], damaged)) {
        std::perror("screens");
        return 2;
    }
    for (const Scene& s : scenes) {
        const char* installer = std::strcmp(s.installer_kind, "sound") == 0 ? sound : damaged;
        if (!run_scene(s, installer, argv[3], shipped.data())) return 1;
    }
    std::memcpy(settings_block, shipped.data(), settings_block_bytes);
    progress_picture(argv[3]);
    return 0;
}
