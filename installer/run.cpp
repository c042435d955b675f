// The installer run: the one sequence that owns the program's life.
//
// Start -> payload located (or the no-data line) -> title (Esc ends) -> main screen ->
// destination (Esc ends) -> entries -> report -> end phase. The end phase always restores the
// screen found at start and leaves the cursor as an underline; what it prints says how the run
// ended, so that no failure reads as success: the exit text only after a run that wrote every
// entry soundly (or kept what the user chose to keep), one line after Esc (nothing has been
// written by then), and after damage the warning and the files it concerns without the exit text.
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
#include "platform/cp437.h"
#include "platform/dos.h"
#include "platform/pc.h"
#include "textui/boxes.h"
#include "textui/images.h"
#include "textui/panel.h"
#include "textui/screen.h"

namespace {

// Either way the target's buffer is entry_target_bytes (run.h).
#ifdef SFX_DOS_STUB
constexpr bool long_paths = false;
constexpr int told_name_bytes = entry_name_bytes + 1;
#else
constexpr bool long_paths = true;
constexpr int told_name_bytes = long_name_most_bytes + 1;
char long_path_text[long_path_most_bytes];
char long_path_below[long_path_buffer_bytes];
#endif
constexpr int target_path_bytes = entry_target_bytes;
// DOS's longest directory, without its drive.
constexpr std::size_t dos_directory_most = 64;

// Without a contact text the warning ends after its first sentence, where the space after it is
// cut to the text's end: nobody is named to write to.
char damage_warning[] = "WARNING: One or more files are DAMAGED.  Please contact the authors at:";
constexpr int damage_warning_alone = 39; // "WARNING: One or more files are DAMAGED."
const char cancelled_line[] = "Installation cancelled: nothing was installed.\r\n";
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
    // The entry's path below the destination, as the overwrite question shows it: the end of
    // target_path on DOS, long_path_below elsewhere.
    const char* below;
    // The file written last: closed after the next create, so that its last writes go on
    // meanwhile (installer/extract_entry.h).
    FileInFlight in_flight;
    // Set by an answer for every file that exists (A or K at the overwrite question).
    bool answered_for_all;
    bool keep_all;
    MadeFolders made;
};

// The files that did not come out whole (removed) or whose date was refused, and the entries
// refused a place, told on the console at the end with the damage warning by their own names:
// the first few, the others counted. A fault is a FileFault, or told_refused with a PlaceFault.
constexpr int told_names = 8;
constexpr std::uint8_t told_refused = 0x80;
struct ToldFiles {
    char name[told_names][told_name_bytes];
    std::uint8_t fault[told_names];
    std::uint32_t count;
};

ToldFiles told;

// A refused entry's name may be anything: a control code in it is told as '?', so that it
// cannot steer the console.
void tell(const char* name, std::uint8_t fault) {
    if (told.count < told_names) {
        char* out = told.name[told.count];
        for (int n = 0; n < told_name_bytes - 1 && name[n]; ++n)
            out[n] = std::uint8_t(name[n]) < 0x20 || name[n] == 0x7F ? '?' : name[n];
        told.fault[told.count] = fault;
    }
    ++told.count;
}

// A file by the name it has in its folder; one installed whole is no news here.
void tell_file(const char* path, std::uint32_t, FileFault fault) {
    if (fault == FileFault::none) return;
    const char* name = path;
    for (const char* at = path; *at; ++at)
        if (*at == '\\' || *at == '/') name = at + 1;
    tell(name, std::uint8_t(fault));
}

void print_told_files() {
    std::uint32_t shown = told.count < told_names ? told.count : told_names;
    for (std::uint32_t i = 0; i < shown; ++i) {
        std::uint8_t fault = told.fault[i];
        console_print(told.name[i]);
        console_print(fault & told_refused ? ": refused: " : ": ");
        console_print(fault & told_refused ? place_fault_text(PlaceFault(fault & ~told_refused))
                                           : file_fault_text(FileFault(fault)));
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
    run->below =
        entry_target(&run->walk, setting_text(SettingsText::destination), run->target_path);
    return run->below != nullptr;
}

// A long name or path (UTF-8) in the screen's cells: in code page 437 where each of its
// characters has a glyph there, else its DOS form. The DOS stub's are DOS forms already.
const char* on_screen(const char* text, const char* dos, char* out, std::size_t capacity) {
    if (!long_paths) return text;
    return utf8_to_cp437_text(text, out, capacity) >= 0 ? out : dos;
}

bool should_write(InstallRun* run) {
    if (settings_overwrite_silently(settings_block)) return true;
    if (dos_get_attributes(run->target_path) < 0) return true;
    if (!run->answered_for_all) {
        const char* shown = run->below;
#ifndef SFX_DOS_STUB
        char dos[dos_path_buffer_bytes], text[target_path_bytes], found[target_path_bytes];
        walk_dos_path(&run->walk, dos, sizeof dos);
        // A name matched as DOS matches names may meet a file in other letters on a file system
        // that tells them apart ("run.sh" for RUN.SH): the question names the file that is
        // there, which is the one replaced, and it keeps its name.
        if (dos_found_path(run->target_path, found, sizeof found) == 0) shown = found;
        shown = on_screen(shown, dos, text, sizeof text);
#endif
        OverwriteAnswer answer = ask_overwrite(shown);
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
    dos_set_file_time(file, run->walk.header.time, run->walk.header.date);
    dos_close(file);
}

enum class EntryStep { next, stop };

// The entry's own name: its long one where it has one and the platform keeps them.
const char* own_name(const PayloadWalk* walk) {
    return long_paths && walk->header.long_name_bytes ? walk->long_name : walk->header.name;
}

// A folder is made, or met as an existing one; anything else in its way (a file, a link, on the
// host a link to a folder too: platform/dos.h) gives it no place, nor its subtree.
bool make_folder(InstallRun* run) {
    const char* target = run->target_path;
    if (make_entry_folder(&run->made, target, run->walk.header)) return true;
    run->walk.folders.refused |= std::uint16_t(1u << run->walk.header.depth);
    tell_file(target, 0, FileFault::not_created);
    return false;
}

// One entry, its data block whole in the payload file and the file at its start: decide, make
// the folder, or write and stamp the file (or stamp the kept one). An entry without a place is
// damage, told, and never written anywhere else. Returns stop when the loop must end.
EntryStep handle_entry(InstallRun* run) {
    PayloadWalk* walk = &run->walk;
    bool stop_on_damage = settings_stop_on_damage(settings_block);
    EntryStep on_damage = stop_on_damage ? EntryStep::stop : EntryStep::next;
    PlaceFault place = walk->place;
    // Every folder at this depth and deeper is done with.
    date_made_folders(&run->made, walk->header.depth);
    if (place == PlaceFault::none && !build_target_path(run)) place = PlaceFault::dos_path_long;
    if (place != PlaceFault::none) {
        // A folder refused here takes its subtree (the walk's own refusals have already). A
        // depth past the stack's is one the walk refused: no folder opens there.
        if (walk->header.depth < tree_folder_slots)
            walk->folders.refused |=
                std::uint16_t((walk->header.flags & entry_flag_folder) << walk->header.depth);
        tell(own_name(walk), told_refused | std::uint8_t(place));
        run->damaged = true;
        return on_damage;
    }
    bool folder = walk->header.flags & entry_flag_folder;
    bool write = folder || should_write(run);
    if (write) {
        char shown[told_name_bytes];
        show_entry(std::uint16_t(walk->count),
                   on_screen(own_name(walk), walk->header.name, shown, sizeof shown));
    }
    if (folder) {
        if (make_folder(run)) return EntryStep::next;
        run->damaged = true;
        return on_damage;
    }
    if (write) {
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

// The damage warning as the box and the console show it; returns the contact text, or nullptr
// when it is empty.
const char* damage_words(const char* contact) {
    damage_warning[damage_warning_alone] = *contact ? ' ' : 0;
    return *contact ? contact : nullptr;
}

// Every file is closed: a break at the box, or after it, ends nothing early (platform/pc.h).
// The boxes are draw_ending_box's, with the key wait.
void report(const InstallRun* run) {
    pc_break_reads_as_key();
    if (!run->damaged)
        show_completion(setting_text(SettingsText::completion));
    else
        message_box(damage_warning, damage_words(setting_text(SettingsText::contact)));
}

void print_line(const char* text) {
    console_print(text);
    console_print("\r\n");
}

void end_phase(InstallRun* run) {
    restore_screen(&run->snapshot);
    if (run->out_of_memory) {
        console_print(no_memory_line);
    } else if (run->cancelled) {
        console_print(cancelled_line);
    } else if (run->damaged) {
        const char* contact = damage_words(setting_text(SettingsText::contact));
        print_line(damage_warning);
        if (contact) print_line(contact);
        print_told_files();
    } else {
        print_line(setting_text(SettingsText::exit));
    }
    dos_close(run->payload);
    set_cursor_shape(6, 7);
}

// The settings block's main screen and title text.
void draw_settings_main_screen() {
    SettingsScreen main = settings_main_image(settings_block);
    draw_main_screen(main.code, main.length, setting_text(SettingsText::title));
}

// Title, destination and entries; returns when the end phase is due.
void interact(InstallRun* run) {
    set_cursor_shape(0x20, 0x00);
    SettingsScreen title = settings_title_image(settings_block);
    show_title_image(title.code, title.length);
    run->cancelled = true;
    if (read_key() == pc_key::esc) return;
    draw_settings_main_screen();
    if (choose_destination(&run->walk) == 0) return;
    run->cancelled = false;
    draw_settings_main_screen();
    if (!prepare_extraction()) {
        run->out_of_memory = true;
        return;
    }
    run->in_flight.finished = tell_file;
    run_entries(run);
    finish_in_flight(&run->in_flight);
    date_made_folders(&run->made, 0);
    if (run->in_flight.failed) run->damaged = true;
    report(run);
}

static_assert(entry_target_bytes <= in_flight_path_bytes, "a target path fits the window");

InstallRun the_run;

} // namespace

// The entry's long path below the current directory, the destination (platform/dos.h): each
// component after '/' where it has a long name of its own, matched by it, else after '\\'.
const char* long_target(const PayloadWalk* walk, char* target) {
    target[0] = dos_long_path_mark;
    target[1] = '/';
    walk_long_path(walk, target + 2, entry_target_bytes - 2);
    const char* below = target + 2;
#ifndef SFX_DOS_STUB
    std::strcpy(long_path_below, below);
    below = long_path_below;
#endif
    int depth = 0;
    for (char* at = target + 1; *at; ++at) {
        if (*at != '/') continue;
        bool named = depth < walk->header.depth ? walk->folders.named >> depth & 1
                                                : walk->header.long_name_bytes != 0;
        *at = named ? '/' : '\\';
        ++depth;
    }
    return below;
}

// The destination (with its drive and trailing backslash) and the entry's DOS path, within
// DOS's limits: the entry's directory (a folder's own) at most 64 characters after the drive,
// the whole in the target buffer. Null for one that would not fit: it is never cut.
const char* dos_target(const PayloadWalk* walk, const char* destination, char* target) {
    std::size_t a = std::strlen(destination);
    char* below = target + a;
    if (!walk_dos_path(walk, below, entry_target_bytes - a)) return nullptr;
    std::memcpy(target, destination, a);
    std::size_t b = std::strlen(below);
    // Where the directory ends: a folder's is itself, a file's at the backslash before its name.
    std::size_t end = a + b;
    if (!(walk->header.flags & entry_flag_folder)) {
        end = a - 1;
        for (std::size_t i = 0; i < b; ++i)
            if (below[i] == '\\') end = a + i;
    }
    return end - 2 <= dos_directory_most ? below : nullptr;
}

const char* entry_target(const PayloadWalk* walk, const char* destination, char* target) {
    return long_paths ? long_target(walk, target) : dos_target(walk, destination, target);
}

void draw_ending_box(bool damaged, const char* completion, const char* contact) {
    if (!damaged)
        draw_completion(completion);
    else
        draw_message_box(damage_warning, damage_words(contact));
}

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
#ifndef SFX_DOS_STUB
    walk_keep_long_paths(&run->walk, long_path_text);
#endif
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
