// The installer run: the one sequence that owns the program's life.
//
// Start -> payload located (or the no-data line) -> title (Esc ends) -> main screen ->
// destination (Esc ends) -> entries -> report -> end phase. The end phase always restores the
// screen found at start, prints the exit text and leaves the cursor as an underline.
//
// Where the run is stricter than a plain CRC comparison: an entry whose file could not be
// created or fully written, whose decoding did not give its data block's whole size copy with
// the header's CRC-16 (a copy that says more than the stream holds, or more than the header
// and the run's slack allow: payload/walk.h), or whose name the entry name rule refuses (it
// would not be one plain file in the destination), and a payload whose layout the walk finds
// cut (a data block past the end, bytes too few for a header, a count that says more entries
// than were walked): all count as damaged, so the completion box never stands over files that
// were not written. An entry of an earlier entry's name meets that file as any file already
// there: replaced silently or after the question, as the settings say.
#include "installer/run.h"

#include <cstdlib>
#include <cstring>

#include "installer/destination.h"
#include "installer/extract_entry.h"
#include "payload/entry_name.h"
#include "payload/extract.h"
#include "payload/format.h"
#include "payload/settings.h"
#include "payload/walk.h"
#include "platform/dos.h"
#include "platform/pc.h"
#include "textui/boxes.h"
#include "textui/images.h"
#include "textui/panel.h"
#include "textui/screen.h"

namespace {

constexpr int target_path_bytes = 128;

const char damage_warning[] =
    "WARNING: One or more files are DAMAGED.  Please contact the authors at:";
const char no_data_line[] = "Error: SFX has no data!\n";
const char too_large_line[] = "Error: SFX is larger than the 4 GiB an installer can be.\n";
const char no_memory_line[] = "Error: Not enough memory to install.\r\n";

struct InstallRun {
    const char* program_path;
    ScreenSnapshot snapshot;
    std::uint16_t entry_count;
    DosHandle payload;
    bool damaged;
    bool out_of_memory;
    bool cancelled; // Esc at the title or in the destination field
    // The entry under way (walk.header, number walk.count from 1) and where the next lies.
    PayloadWalk walk;
    char target_path[target_path_bytes];
    // The file written last: closed after the next create, so that its last writes go on
    // meanwhile (installer/extract_entry.h).
    FileInFlight in_flight;
};

// The files that did not come out whole (removed) or whose date was refused, told on the console
// at the end with the damage warning: the first few by name, the others counted.
constexpr int told_names = 8;
struct ToldFiles {
    char name[told_names][entry_name_bytes + 1];
    FileFault fault[told_names];
    std::uint32_t count;
};

ToldFiles told;

void tell_file(const char* path, std::uint32_t, FileFault fault) {
    if (fault == FileFault::none) return;
    if (told.count < told_names) {
        const char* name = path;
        for (const char* at = path; *at; ++at)
            if (*at == '\\') name = at + 1;
        std::size_t length = std::strlen(name);
        if (length > entry_name_bytes) length = entry_name_bytes;
        std::memcpy(told.name[told.count], name, length);
        told.fault[told.count] = fault;
    }
    ++told.count;
}

void print_told_files() {
    std::uint32_t shown = told.count < told_names ? told.count : told_names;
    for (std::uint32_t i = 0; i < shown; ++i) {
        console_print(told.name[i]);
        console_print(": ");
        console_print(file_fault_text(told.fault[i]));
        console_print("\r\n");
    }
    if (told.count == shown) return;
    char more[16];
    char* at = more + sizeof more;
    *--at = 0;
    for (std::uint32_t n = told.count - shown; n != 0; n /= 10) *--at = char('0' + n % 10);
    console_print("and ");
    console_print(at);
    console_print(" more such files\r\n");
}

bool build_target_path(InstallRun* run) {
    const char* destination = setting_text(SettingsText::destination);
    std::size_t a = std::strlen(destination);
    std::size_t b = std::strlen(run->walk.header.name);
    if (a + b + 1 > sizeof run->target_path) return false;
    std::memcpy(run->target_path, destination, a);
    std::memcpy(run->target_path + a, run->walk.header.name, b + 1);
    return true;
}

bool should_write(const InstallRun* run) {
    if (settings_overwrite_silently(settings_block)) return true;
    if (dos_get_attributes(run->target_path) < 0) return true;
    return !ask_overwrite(run->target_path);
}

// A file the user chose to keep takes the entry's date and time but keeps its own mode. Failures
// are ignored: the file simply keeps its own stamp.
void stamp_kept(const InstallRun* run) {
    DosHandle file = dos_open_read(run->target_path);
    if (file == dos_no_handle) return;
    dos_set_file_time(file, run->walk.header.time, run->walk.header.date);
    dos_close(file);
}

enum class EntryStep { next, stop };

// One entry, its data block whole in the payload file and the file at its start: decide, write
// and stamp (or stamp the kept file). Returns stop when the loop must end.
EntryStep handle_entry(InstallRun* run) {
    PayloadWalk* walk = &run->walk;
    bool stop_on_damage = settings_stop_on_damage(settings_block);
    if (!entry_name_acceptable(walk->header.name) || !build_target_path(run)) {
        run->damaged = true;
        return stop_on_damage ? EntryStep::stop : EntryStep::next;
    }
    if (should_write(run)) {
        show_entry(std::uint16_t(walk->count), walk->header.name);
        // A file not whole and sound is removed, and told at the end.
        ExtractResult written =
            extract_entry(run->payload, run->target_path, walk->header, !stop_on_damage,
                          &run->in_flight, walk_decode_bound(walk));
        walk_take_slack(walk, written.decoded);
        if (!written.sound || run->in_flight.failed) {
            run->damaged = true;
            if (stop_on_damage) return EntryStep::stop;
        }
    } else {
        stamp_kept(run);
    }
    return EntryStep::next;
}

void run_entries(InstallRun* run) {
    run->damaged = false;
    set_panel_entry_count(run->entry_count);
    while (walk_next(&run->walk))
        if (handle_entry(run) == EntryStep::stop) return;
    // Entries that were never reached must not end under the completion box.
    if (run->walk.fault != WalkFault::none || walk_count_exceeds(&run->walk)) run->damaged = true;
}

// Every file is closed: a break at the box, or after it, ends nothing early (platform/pc.h).
void report(const InstallRun* run) {
    pc_break_reads_as_key();
    if (!run->damaged)
        show_completion(setting_text(SettingsText::completion));
    else
        message_box(damage_warning, setting_text(SettingsText::contact));
}

void end_phase(InstallRun* run) {
    restore_screen(&run->snapshot);
    if (run->out_of_memory) {
        console_print(no_memory_line);
    } else {
        console_print(setting_text(SettingsText::exit));
        console_print("\r\n");
        if (run->damaged) {
            console_print(damage_warning);
            console_print("\r\n");
            console_print(setting_text(SettingsText::contact));
            console_print("\r\n");
            print_told_files();
        }
    }
    dos_close(run->payload);
    set_cursor_shape(6, 7);
}

static_assert(settings_title_image_bytes == pc_screen_bytes, "the title image is one screen");

// The settings block's main screen and title text.
void draw_settings_main_screen() {
    draw_main_screen(settings_main_image(settings_block), settings_main_image_bytes,
                     setting_text(SettingsText::title));
}

// Title, destination and entries; returns when the end phase is due.
void interact(InstallRun* run) {
    set_cursor_shape(0x20, 0x00);
    show_title_image(settings_title_image(settings_block));
    run->cancelled = true;
    if (read_key() == pc_key::esc) return;
    draw_settings_main_screen();
    if (choose_destination() == 0) return;
    run->cancelled = false;
    draw_settings_main_screen();
    if (!prepare_extraction()) {
        run->out_of_memory = true;
        return;
    }
    run->in_flight.finished = tell_file;
    run_entries(run);
    finish_in_flight(&run->in_flight);
    if (run->in_flight.failed) run->damaged = true;
    report(run);
}

InstallRun the_run;

} // namespace

int run_installer(const char* program_path) {
    InstallRun* run = &the_run;
    std::memset(run, 0, sizeof *run);
    std::memset(&told, 0, sizeof told);
    run->program_path = program_path;
    save_screen(&run->snapshot);
    PayloadLocation where = locate_payload(program_path);
    if (where.out_of_memory) {
        console_print(no_memory_line);
        return run_exit_damaged;
    }
    if (where.file == dos_no_handle) {
        console_print(no_data_line);
        return run_exit_damaged;
    }
    run->payload = where.file;
    // The count from the file the payload was found in, read as the walk starts.
    walk_start(&run->walk, read_payload_handle, &run->payload, dos_file_length(run->payload),
               std::uint64_t(where.offset) + payload_preamble_bytes);
    run->entry_count = run->walk.trailer;
    if (run->walk.fault == WalkFault::too_large) {
        dos_close(run->payload);
        console_print(too_large_line);
        return run_exit_damaged;
    }
    if (pc_start() != 0) {
        dos_close(run->payload);
        return run_exit_no_terminal;
    }
    interact(run);
    end_phase(run);
    pc_stop();
    if (run->cancelled) return run_exit_cancelled;
    return run->damaged || run->out_of_memory ? run_exit_damaged : run_exit_sound;
}
