// The installer run: the one sequence that owns the program's life.
//
// Start -> payload located (or the no-data line) -> title (Esc ends) -> main screen ->
// destination (Esc ends) -> entries -> report -> end phase. The end phase always restores the
// screen found at start, prints the exit text and leaves the cursor as an underline.
//
// Where the run is stricter than a plain CRC comparison: an entry whose file could not be
// created or fully written, whose decoding did not give the header's size (its size copy
// differs, or says more than its stream holds), whose name the entry name rule refuses (it
// would not be one plain file in the destination) or is that of an earlier entry (it would
// replace that file), a data block too short to hold its own size field, and a payload that
// does not end in exactly its two count bytes holding the number of entries walked: all count
// as damaged, so the completion box never stands over files that were not written.
#include "installer/run.h"

#include <cstdlib>
#include <cstring>

#include "installer/destination.h"
#include "installer/extract_entry.h"
#include "payload/entry_name.h"
#include "payload/extract.h"
#include "payload/format.h"
#include "payload/settings.h"
#include "platform/dos.h"
#include "platform/pc.h"
#include "textui/boxes.h"
#include "textui/images.h"
#include "textui/panel.h"
#include "textui/screen.h"

namespace {

constexpr int target_path_bytes = 128;
constexpr std::int32_t payload_count_bytes = 2; // the u16 entry count that ends the file

const char damage_warning[] =
    "WARNING: One or more files are DAMAGED.  Please contact the authors at:";
const char no_data_line[] = "Error: SFX has no data!\n";
const char no_memory_line[] = "Error: Not enough memory to install.\r\n";

struct InstallRun {
    const char* program_path;
    ScreenSnapshot snapshot;
    std::uint16_t entry_count;
    DosHandle payload;
    std::uint16_t entry_number;
    bool damaged;
    bool out_of_memory;
    bool cancelled; // Esc at the title or in the destination field
    EntryHeader header;
    std::uint32_t next_position;
    char target_path[target_path_bytes];
    std::uint32_t first_header; // file position of the first entry header
    // A bit for each name hash of the entries that came as far as the duplicate test: 65536
    // of them, or on a heap with less room the hash's low bits (names_mask); null when not even
    // the smallest bitmap could be had.
    std::uint8_t* names_seen;
    std::uint16_t names_mask;
    // The file written last: closed after the next create, so that its last writes go on
    // meanwhile (installer/extract_entry.h).
    FileInFlight in_flight;
    // Set by an answer for every file that exists (A or K at the overwrite question).
    bool answered_for_all;
    bool keep_all;
};

bool build_target_path(InstallRun* run) {
    const char* destination = setting_text(SettingsText::destination);
    std::size_t a = std::strlen(destination);
    std::size_t b = std::strlen(run->header.name);
    if (a + b + 1 > sizeof run->target_path) return false;
    std::memcpy(run->target_path, destination, a);
    std::memcpy(run->target_path + a, run->header.name, b + 1);
    return true;
}

// Whether an earlier entry of this run had a name DOS takes for this one's: writing it would
// replace that file. The run keeps a bit a name hash, not the names: the earlier headers are
// read again from the payload only when the name's hash was seen before and its target exists,
// so a fresh destination never rereads and installing again rarely does, in constant time a
// name. The DOS heap after the decoder's buffers has room for about 2 KB of the bitmap: the
// hash's low bits then, and more names are read again.
bool named_before(InstallRun* run) {
    bool maybe = run->names_seen == nullptr ||
                 mark_entry_name(run->names_seen, run->names_mask, run->header.name);
    if (!maybe || dos_get_attributes(run->target_path) < 0) return false;
    bool same =
        earlier_entry_named(run->payload, run->first_header, run->entry_number, run->header.name);
    dos_seek(run->payload, run->next_position, DosSeek::from_start);
    return same;
}

// The largest bitmap of name hashes the heap has room for, 8 KB to 64 bytes.
void keep_name_bits(InstallRun* run) {
    for (std::uint16_t bytes = 8192; bytes >= 64 && run->names_seen == nullptr; bytes /= 2) {
        run->names_seen = static_cast<std::uint8_t*>(std::malloc(bytes));
        run->names_mask = std::uint16_t(bytes * 8 - 1);
        if (run->names_seen != nullptr) std::memset(run->names_seen, 0, bytes);
    }
}

bool should_write(InstallRun* run) {
    if (settings_overwrite_silently(settings_block)) return true;
    if (dos_get_attributes(run->target_path) < 0) return true;
    if (!run->answered_for_all) {
        OverwriteAnswer answer = ask_overwrite(run->target_path);
        if (answer == OverwriteAnswer::overwrite) return true;
        if (answer == OverwriteAnswer::keep) return false;
        run->answered_for_all = true;
        run->keep_all = answer == OverwriteAnswer::keep_all;
    }
    return !run->keep_all;
}

// A file the user chose to keep takes the entry's date and time but keeps its own mode. Failures
// are ignored: the file simply keeps its own stamp.
void stamp_kept(const InstallRun* run) {
    DosHandle file = dos_open_read(run->target_path);
    if (file == dos_no_handle) return;
    dos_set_file_time(file, run->header.time, run->header.date);
    dos_close(file);
}

enum class EntryStep { next, stop };

// One entry: decide, write and stamp (or stamp the kept file), compare, seek on. Returns stop
// when the loop must end.
EntryStep handle_entry(InstallRun* run) {
    // Too short for its own size field: from here on the payload cannot be trusted to lead to
    // the next header, so the rest is treated as damaged.
    if (run->header.compressed_size < entry_size_field_bytes) {
        run->damaged = true;
        return EntryStep::stop;
    }
    bool stop_on_damage = settings_stop_on_damage(settings_block);
    bool safe =
        entry_name_acceptable(run->header.name) && build_target_path(run) && !named_before(run);
    if (!safe) {
        run->damaged = true;
        if (stop_on_damage) return EntryStep::stop;
    } else if (should_write(run)) {
        show_entry(std::uint16_t(run->entry_number + 1), run->header.name);
        // A damaged file the loop stops at keeps no stamp: nothing of it looks installed.
        bool sound = extract_entry(run->payload, run->target_path, run->header, !stop_on_damage,
                                   &run->in_flight)
                         .sound;
        if (!sound || run->in_flight.failed) {
            run->damaged = true;
            if (stop_on_damage) return EntryStep::stop;
        }
    } else {
        stamp_kept(run);
    }
    std::int64_t next = std::int64_t(run->next_position) + run->header.compressed_size;
    if (dos_seek(run->payload, next, DosSeek::from_start) < 0) {
        run->damaged = true; // the entries behind this one were never reached
        return EntryStep::stop;
    }
    ++run->entry_number;
    return EntryStep::next;
}

void run_entries(InstallRun* run) {
    run->entry_number = 0;
    run->damaged = false;
    set_panel_entry_count(run->entry_count);
    for (;;) {
        unsigned char bytes[entry_header_bytes];
        std::int32_t got = dos_read(run->payload, bytes, entry_header_bytes);
        if (got != entry_header_bytes) {
            // A whole payload ends with exactly the two count bytes after its last entry, and
            // they count the entries walked; being the file's last two, they are the count read
            // at the start. Anything else is a file cut short (two bytes into a header look
            // like a count too), and entries that were never reached must not end under the
            // completion box.
            if (got != payload_count_bytes || run->entry_count != run->entry_number)
                run->damaged = true;
            return;
        }
        decode_entry_header(bytes, &run->header);
        std::int64_t position = dos_seek(run->payload, 0, DosSeek::from_current);
        if (position < 0) {
            run->damaged = true;
            return;
        }
        run->next_position = std::uint32_t(position);
        if (handle_entry(run) == EntryStep::stop) return;
    }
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
    std::free(run->names_seen); // the process may run the installer again (the tests do)
    run->names_seen = nullptr;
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
    // After the decoder's buffers, which must have the room first.
    keep_name_bits(run);
    run->in_flight.file = dos_no_handle;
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
    // From the file the payload was found in; the seek to the first header follows.
    run->entry_count = read_entry_count(run->payload);
    if (pc_start() != 0) {
        dos_close(run->payload);
        return run_exit_no_terminal;
    }
    run->first_header = where.offset + payload_preamble_bytes;
    dos_seek(run->payload, run->first_header, DosSeek::from_start);
    interact(run);
    end_phase(run);
    pc_stop();
    if (run->cancelled) return run_exit_cancelled;
    return run->damaged || run->out_of_memory ? run_exit_damaged : run_exit_sound;
}
