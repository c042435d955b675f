// The installer's command line: list, check and install without the terminal.
//
// All three walk the payload as the interactive run does (payload/walk.h): from the first
// header, each entry's data block is skipped by its compressed size, and a sound payload ends in
// exactly its two count bytes, which count no more entries than were found. Anything else is a
// fault that stops the walk and is named; nothing behind it is trusted. An entry whose path an
// earlier entry had (as the platform compares paths: payload/name_set.h) is the same file:
// warned of, and installed over the earlier one's (or kept, as an existing file), never damage.
// Output is built a line at a time in one fixed buffer and written with one call; names go out as
// UTF-8, converted from code page 437 as the drive layer converts the names of the files it
// creates. Every byte here is a byte of the stub, so the texts are few.
//
// An install goes through the drive layer like the interactive run: the target directory
// becomes drive C:, so every name is looked up case-insensitively, created in UTF-8 and refused
// by the same rules, and links are handled where the layer handles them. A written file gets
// the entry's date, time and mode; a kept one keeps its own.
#include "installer/command_line.h"

#include <cstring>

#include "installer/destination.h"
#include "installer/extract_entry.h"
#include "installer/run.h"
#include "payload/entry_name.h"
#include "payload/extract.h"
#include "payload/format.h"
#include "payload/name_set.h"
#include "payload/settings.h"
#include "payload/walk.h"
#include "platform/cp437.h"
#include "platform/dos.h"
#include "platform/drives.h"

namespace {

// The standard handles, numbered alike on DOS and POSIX.
constexpr DosHandle standard_output = 1;
constexpr DosHandle standard_error = 2;
constexpr int drive_c = 2;

// The drive (1 = A:, 0 the current one) whose free space counts: on Linux the target
// directory is drive C:, on DOS it is the directory itself (attach_directory), whose path,
// ended by a backslash, stands in front of each entry's DOS path.
int target_drive = drive_c + 1;
#ifdef SFX_DOS_STUB
char target_directory[entry_target_bytes];
#endif

// ---- output ------------------------------------------------------------------------------

#ifdef SFX_DOS_STUB
constexpr std::size_t line_bytes = 256; // a DOS path is at most 128 bytes
#else
constexpr std::size_t line_bytes = 512; // a long host path, cut, still leaves room
#endif

struct Line {
    char text[line_bytes];
    std::size_t used;
};

Line line;
const char* program_name = "installer";

void add(const char* text) {
    while (*text && line.used < sizeof line.text - 2) line.text[line.used++] = *text++;
}

// A code page 437 text, as UTF-8; the DOS console shows code page 437 itself.
void add_cp437(const char* text) {
#ifdef SFX_DOS_STUB
    add(text);
#else
    for (; *text; ++text) add(cp437_utf8(std::uint8_t(*text)));
#endif
}

// Right-aligned in width columns (0: as long as it is), in decimal or hexadecimal; at least
// `digits` digits, with leading zeros.
void add_number(std::uint64_t n, int width, bool hex = false, int digits = 1) {
    char text[24];
    int count = 0;
    while (count < digits || n) {
        text[sizeof text - 1 - ++count] = "0123456789ABCDEF"[hex ? n & 15 : n % 10];
        n = hex ? n >> 4 : n / 10;
    }
    text[sizeof text - 1] = 0;
    for (int pad = width - count; pad > 0; --pad) add(" ");
    add(text + sizeof text - 1 - count);
}

void send(DosHandle handle) {
#ifdef SFX_DOS_STUB
    line.text[line.used++] = '\r'; // the console's and batch files' line end
#endif
    line.text[line.used++] = '\n';
    dos_write(handle, line.text, std::uint32_t(line.used));
    line.used = 0;
}

// Starts a line on standard error with the installer's name: "NAME: ".
void start_problem() {
    line.used = 0;
    add(program_name);
    add(": ");
}

void problem(const char* text) {
    start_problem();
    add(text);
    send(standard_error);
}

// ---- the payload walk --------------------------------------------------------------------

DosHandle payload_file;
PayloadWalk walk;
bool walk_faulty; // the walk stopped at a fault (reported unless silent)
bool walk_silent; // a walk ahead of the real one: its faults are not reported
NameSet names;    // the names walked, for the entries that are an earlier one's file again

// Starts a problem line about an entry: "NAME: entry 3 (README.TXT): ".
void start_problem_of(std::uint32_t number, const char* name) {
    start_problem();
    add("entry ");
    add_number(number, 0);
    add(" (");
    add_cp437(name);
    add("): ");
}

void start_entry_problem() {
    start_problem_of(walk.count, walk.header.name);
}

void entry_problem(const char* text) {
    start_entry_problem();
    add(text);
    send(standard_error);
}

// The next entry, with the payload file at its data block. False at the end of a sound
// payload, and at a fault (walk_faulty), which is reported.
bool next_entry() {
    if (walk_next(&walk)) return true;
    if (walk.fault == WalkFault::none) return false;
    walk_faulty = true;
    if (walk_silent) return false;
    if (walk.fault == WalkFault::block_cut)
        start_entry_problem();
    else
        start_problem();
    add("malformed payload: ");
    add(walk.fault == WalkFault::too_large   ? "larger than the 4 GiB an installer can be"
        : walk.fault == WalkFault::block_cut ? "its data block is cut short"
                                             : "cut short, or stray bytes at its end");
    send(standard_error);
    return false;
}

// Kept out of line, as three other small functions of the stub are: together 32 bytes smaller.
// Where the platform has long names, the walk keeps the folders' long paths.
void keep_long_paths() {
#ifndef SFX_DOS_STUB
    static char long_paths[long_path_most_bytes];
    walk_keep_long_paths(&walk, long_paths);
#endif
}

__attribute__((noinline)) void walk_rewind() {
    name_set_free(&names);
    walk_start(&walk, read_payload_handle, &payload_file, walk.length, walk.first_header);
    keep_long_paths();
    walk_faulty = false;
    walk_silent = false;
}

// After a walk to its end: a sound layout, with a trailer that counts no entry never found.
bool walk_sound() {
    if (walk_faulty) return false;
    if (!walk_count_exceeds(&walk)) return true;
    start_problem();
    add("malformed payload: the entry count says ");
    add_number(walk.trailer, 0);
    send(standard_error);
    walk_faulty = true;
    return false;
}

char target_path[entry_target_bytes];
const char* below; // the path below the target directory, of an entry with its place

// "C:\\" and the entry's DOS path, or its long path (installer/run.h); false for an entry
// without a place.
bool make_target_path() {
#ifdef SFX_DOS_STUB
    const char* directory = target_directory;
#else
    const char* directory = "C:\\";
#endif
    below = walk.place == PlaceFault::none ? entry_target(&walk, directory, target_path) : nullptr;
    return below != nullptr;
}

// What a placed entry's file is known by in the paths kept (payload/name_set.h): its DOS path
// below the target directory on DOS, its long target path elsewhere, whose separators say how
// each name is matched.
const char* entry_key() {
#ifdef SFX_DOS_STUB
    static char key[dos_path_buffer_bytes];
    walk_dos_path(&walk, key, sizeof key);
    return key;
#else
    make_target_path();
    return target_path;
#endif
}

// ---- one entry ---------------------------------------------------------------------------

// Notes a placed file's path, and warns when an earlier entry had it: the same file, written
// again. The earlier entry's number comes from the paths kept; false when there was no room
// to keep them.
bool warned_twice; // the entry's file is an earlier entry's, and its line said so

bool note_name() {
    std::uint32_t earlier = name_set_add(&names, entry_key(), walk.count);
    warned_twice = earlier != 0 && earlier != name_set_no_memory;
#ifdef SFX_DOS_STUB
    // The decoder leaves DOS's one data segment too little room for the names of a long
    // payload: past that, an entry coming twice is written again unwarned, as the interactive
    // run writes it. (An install that would ask found such entries before the decoder came.)
    if (earlier == name_set_no_memory) return true;
#else
    if (earlier == name_set_no_memory) {
        problem("not enough memory");
        return false;
    }
#endif
    if (earlier != 0) {
        start_entry_problem();
        add("warning: the same file as entry ");
        add_number(earlier, 0);
        send(standard_error);
    }
    return true;
}

bool is_folder() {
    return walk.header.flags & entry_flag_folder;
}

// A file with its place in the tree: the paths kept are theirs.
bool placed_file() {
    return walk.place == PlaceFault::none && !is_folder();
}

// An entry the interactive run would not write counts as damaged here too: one without a place
// (payload/entry_path.h). One that an earlier entry had is only warned of.
bool name_refused() {
    warned_twice = false;
    if (walk.place == PlaceFault::none) return placed_file() && !note_name();
    start_entry_problem();
    add("refused: ");
    add(place_fault_text(walk.place));
    send(standard_error);
    return true;
}

// Whether the entry came out whole; reports it when not.
bool entry_sound(const EntryDecoded& decoded) {
    walk_take_slack(&walk, decoded.decoded);
    if (entry_decoded_whole(decoded, walk.header.crc)) return true;
    entry_problem("damaged: its CRC-16 or size is not its header's");
    return false;
}

void add_two_digits(const char* separator, unsigned value) {
    add(separator);
    add_number(value, 0, false, 2);
}

// The entry's path as the platform has it (a folder's with its separator), or its DOS name
// when it has none.
void add_path() {
    if (!make_target_path()) return add_cp437(walk.header.name);
#ifdef SFX_DOS_STUB
    add_cp437(below);
    if (is_folder()) add("\\");
#else
    add(below);
    if (is_folder()) add("/");
#endif
}

// "README.TXT          1234  2024-05-01 12:00:00  1A2B"
void list_entry() {
    const EntryHeader& h = walk.header;
    std::size_t start = line.used;
    add_path();
    while (line.used < start + entry_name_bytes) add(" ");
    add_number(h.original_size, 11);
    add_number(1980u + (h.date >> 9), 6);
    add_two_digits("-", (h.date >> 5) & 15u);
    add_two_digits("-", h.date & 31u);
    add_two_digits(" ", h.time >> 11);
    add_two_digits(":", (h.time >> 5) & 63u);
    add_two_digits(":", (h.time & 31u) * 2);
    add_number(h.crc, 6, true, 4);
    send(standard_output);
}

bool target_exists() {
    return dos_get_attributes(target_path) >= 0;
}

enum class Outcome { sound, kept, damaged };

// The files written, their results taken a few files later (installer/extract_entry.h).
FileInFlight in_flight;
bool quiet;
std::uint32_t files_failed;

// A target path as the platform names the file below the target directory: on DOS the DOS
// path after the directory; elsewhere the long path, each component after its separator ('/'
// an exact UTF-8 name, '\\' a code page 437 one: platform/dos.h), joined by '/'.
void add_target_path(const char* path) {
#ifdef SFX_DOS_STUB
    add_cp437(path + std::strlen(target_directory));
#else
    char component[long_name_most_bytes + 1];
    for (const char* at = path + 1; *at;) {
        bool exact = *at++ == '/';
        std::size_t n = 0;
        while (at[n] && at[n] != '/' && at[n] != '\\') ++n;
        if (n > long_name_most_bytes) n = long_name_most_bytes;
        std::memcpy(component, at, n);
        component[n] = 0;
        at += n;
        if (exact)
            add(component);
        else
            add_cp437(component);
        if (*at) add("/");
    }
#endif
}

// A file installed whole gets its line once its close is known good; one the install did not
// bring out whole, or whose date was refused, a line on standard error. The tag is its entry's
// number.
void tell_file(const char* path, std::uint32_t number, FileFault fault) {
    if (fault == FileFault::none) {
        if (quiet) return;
        add_target_path(path);
        send(standard_output);
        return;
    }
    ++files_failed;
    start_problem();
    add("entry ");
    add_number(number, 0);
    add(" (");
    add_target_path(path);
    add("): ");
    add(file_fault_text(fault));
    send(standard_error);
}

#ifndef SFX_DOS_STUB
// A name matched as DOS matches names (an entry without a long name of its own) can meet a file
// in other letters on a file system that tells them apart: the file there is the one replaced or
// kept, under its own name, and a line says so ("run.sh stands where RUN.SH goes: replaced").
void tell_standing(const char* what) {
    char found[entry_target_bytes];
    if (warned_twice || dos_found_path(target_path, found, sizeof found) != 0) return;
    start_problem();
    std::size_t from = line.used;
    add_target_path(target_path);
    std::size_t length = line.used - from;
    if (length == std::strlen(found) && std::memcmp(line.text + from, found, length) == 0) return;
    line.used = from;
    add(found);
    add(" stands where ");
    add_target_path(target_path);
    add(" goes: ");
    add(what);
    send(standard_error);
}
#else
void tell_standing(const char*) {}
#endif

// Kept out of the walk's loop: inlined there, the link-time optimiser's register choices made
// the stub 112 bytes larger.
MadeFolders made_folders;

__attribute__((noinline)) Outcome install_entry(const CommandLine& options) {
    // Every folder at this depth and deeper is done with.
    date_made_folders(&made_folders, walk.header.depth);
    if (name_refused()) return Outcome::damaged;
    if (!make_target_path()) {
        entry_problem("refused: DOS path too long");
        return Outcome::damaged;
    }
    if (is_folder()) {
        // After the lines of the files before it. An existing folder is used; anything else in
        // its way refuses its subtree.
        finish_in_flight(&in_flight);
        if (!make_entry_folder(&made_folders, target_path, walk.header)) {
            walk.folders.refused |= std::uint16_t(1u << walk.header.depth);
            entry_problem(file_fault_text(FileFault::not_created));
            return Outcome::damaged;
        }
    } else if (options.existing == ExistingFiles::skip && target_exists()) {
        finish_in_flight(&in_flight);
        tell_standing("kept");
        if (!options.quiet) {
            add("kept ");
            add_path();
            send(standard_output);
        }
        return Outcome::kept;
    } else {
        // The interactive run's writing, whose panel draws into a grid that is never shown. Its
        // line comes when its close is known good (tell_file).
        tell_standing("replaced");
        in_flight.tag = walk.count;
        ExtractResult written = extract_entry(payload_file, target_path, walk.header, true,
                                              &in_flight, walk_decode_bound(&walk));
        walk_take_slack(&walk, written.decoded);
        return Outcome::sound;
    }
    if (!options.quiet) {
        add_path();
        send(standard_output);
    }
    return Outcome::sound;
}

// ---- before an install -------------------------------------------------------------------

#ifdef SFX_DOS_STUB
// Makes the directory and its parents as the interactive run makes its destination (upper-cased
// as the field upper-cases it: a relative one below the current directory, "D:DIR" below D:'s),
// and keeps it as the prefix of every file. Making it selects its drive, which is given back:
// the DOS user's current drive stays theirs.
bool attach_directory(const char* directory) {
    std::size_t length = std::strlen(directory);
    destination_fault = PathFault::too_long;
    if (length + 2 + entry_name_bytes > sizeof target_directory) return false;
    for (std::size_t i = 0; i <= length; ++i) {
        char c = directory[i];
        target_directory[i] = c >= 'a' && c <= 'z' ? char(c - 'a' + 'A') : c;
    }
    int before = dos_current_drive();
    bool made = make_destination_path(target_directory) == 0;
    dos_select_drive(before);
    if (target_directory[length - 1] != '\\' && target_directory[length - 1] != ':')
        target_directory[length++] = '\\';
    target_directory[length] = 0;
    target_drive = length >= 2 && target_directory[1] == ':' ? target_directory[0] - 'A' + 1 : 0;
    return made;
}
#elif defined(SFX_WINDOWS_STUB)
// Where the run was before attach_directory entered the target ("X:\DIR"): a refused install
// goes back there to take back the directories it made, whose paths may be relative to it, and
// which Windows would not remove while one is the current directory.
char before_target[entry_target_bytes];

// Makes the directory and its parents as the interactive run makes its destination (a Windows
// path, relative ones below the current directory), and enters it: every entry's long path lies
// below the current directory, whose volume's free space counts.
bool attach_directory(const char* directory) {
    char path[entry_target_bytes];
    std::size_t length = std::strlen(directory);
    destination_fault = PathFault::too_long;
    if (length >= sizeof path) return false;
    std::memcpy(path, directory, length + 1);
    before_target[0] = char('A' + dos_current_drive());
    before_target[1] = ':';
    before_target[2] = '\\';
    if (dos_current_dir(before_target + 3, sizeof before_target - 3) != 0) before_target[0] = 0;
    if (make_destination_path(path) != 0) return false;
    std::size_t root = length > 1 && path[1] == ':' ? 3 : 1;
    while (length > root && path[length - 1] == '\\') path[--length] = 0;
    target_drive = 0;
    destination_fault = PathFault::invalid;
    return (length == 2 && path[1] == ':') || dos_change_dir(path) == 0;
}
#else
// Makes the directory (relative ones below the starting directory, C:'s root until now) and
// its parents, and makes it drive C:.
bool attach_directory(const char* directory) {
    char host[drive_host_path_bytes];
    dos_current_drive(); // sets the drive table up
    const char* base = directory[0] == '/' ? "" : drive_table.root[drive_c];
    destination_fault = PathFault::too_long;
    if (std::strlen(base) + 1 + std::strlen(directory) >= sizeof host) return false;
    std::strcpy(host, base);
    if (base[0]) std::strcat(host, "/");
    std::strcat(host, directory);
    if (drive_attach_made(drive_c, host) == 0) return true;
    destination_fault = path_fault_of(dos_last_error());
    return false;
}
#endif

// An install refused before it wrote anything takes back the directories it made for it.
void remove_made_target() {
#ifdef SFX_DOS_STUB
    unmake_destination_path();
#elif defined(SFX_WINDOWS_STUB)
    if (before_target[0]) {
        dos_select_drive(before_target[0] - 'A');
        dos_change_dir(before_target);
    }
    unmake_destination_path();
#else
    drive_remove_made();
#endif
}

// An existing file with nobody to ask refuses the whole install, before anything is written.
bool existing_files_allowed(const CommandLine& options) {
    if (options.existing != ExistingFiles::as_settings_say ||
        settings_overwrite_silently(settings_block))
        return true;
    walk_silent = true;
    bool exists = false, twice = false;
    while (!exists && !twice && next_entry()) {
        bool placed = make_target_path() && !is_folder();
        exists = placed && target_exists();
        std::uint32_t earlier =
            exists || !placed ? 0 : name_set_add(&names, entry_key(), walk.count);
        twice = earlier != 0 && earlier != name_set_no_memory;
    }
    bool allowed = !exists && !twice;
    if (!allowed) {
        start_problem();
        add_path();
        add(exists ? " exists" : " comes twice");
        add(": use --overwrite or --skip-existing");
        send(standard_error);
    }
    walk_rewind();
    return allowed;
}

bool free_space_enough() {
    std::uint64_t required = space_needed(&walk, target_drive);
    std::int64_t free = dos_free_bytes(target_drive);
    if (free >= 0 && std::uint64_t(free) >= required) return true;
    start_problem();
    add("not enough space: ");
    add_number(std::uint64_t(free < 0 ? 0 : free), 0);
    add(" bytes free, ");
    add_number(required, 0);
    add(" needed");
    send(standard_error);
    return false;
}

// ---- the whole run -----------------------------------------------------------------------

int run_walk(const CommandLine& options) {
    // Refused before anything is made.
    if (walk.fault == WalkFault::too_large) {
        next_entry(); // reports it
        return command_exit_damaged;
    }
    bool target = options.action == CommandAction::target;
    if (target) {
        if (!attach_directory(options.directory)) {
            remove_made_target();
            start_problem();
            add(options.directory);
            add(": cannot be made a directory: ");
            add(path_fault_text(destination_fault));
            send(standard_error);
            return command_exit_damaged;
        }
        if (!existing_files_allowed(options) || !free_space_enough()) {
            remove_made_target();
            return command_exit_damaged;
        }
    }
    quiet = options.quiet;
    in_flight.finished = tell_file;
    if (options.action != CommandAction::list && !prepare_extraction()) {
        problem("not enough memory");
        return command_exit_damaged;
    }
    std::uint64_t total = 0;
    std::uint32_t damaged = 0, kept = 0;
    bool stopped = false; // at the first damaged entry, as the settings may say
    while (!stopped && next_entry()) {
        total += walk.header.original_size;
        Outcome outcome = Outcome::sound;
        if (options.action == CommandAction::list) {
            list_entry();
            if (placed_file()) note_name();
        } else if (target) {
            outcome = install_entry(options);
            stopped = (outcome == Outcome::damaged || in_flight.failed) &&
                      settings_stop_on_damage(settings_block);
        } else {
            bool refused = name_refused();
            if (is_folder()) {
                outcome = refused ? Outcome::damaged : Outcome::sound; // nothing to decode
            } else {
                EntryDecoded decoded = decode_entry(
                    &run_decoder, ByteSource{read_file, &payload_file},
                    entry_coded_bytes(walk.header), nullptr, nullptr, walk_decode_bound(&walk));
                if (!entry_sound(decoded) || refused) outcome = Outcome::damaged;
            }
        }
        damaged += outcome == Outcome::damaged;
        kept += outcome == Outcome::kept;
    }
    finish_in_flight(&in_flight);
    date_made_folders(&made_folders, 0);
    damaged += files_failed;
    // The entries behind a stop were never walked: their count cannot be compared then.
    bool sound = stopped ? !walk_faulty : walk_sound();
    add_number(walk.count, 0);
    add(walk.count == 1 ? " file" : " files");
    if (options.action == CommandAction::list) {
        add(", ");
        add_number(total, 0);
        add(" bytes");
    } else if (damaged || !sound) {
        add(", ");
        add_number(damaged, 0);
        add(" damaged");
        if (!sound) add(", payload malformed");
    } else if (!target) {
        add(", all sound");
    } else if (kept) {
        add(": ");
        add_number(walk.count - kept, 0);
        add(" installed, ");
        add_number(kept, 0);
        add(" kept");
    } else {
        add(" installed");
    }
    if (target) {
        add(" in ");
        add(options.directory);
    }
    send(standard_output);
    // Only an installer that names someone to write to asks the user to.
    if (target && (damaged || !sound) && *setting_text(SettingsText::contact)) {
        start_problem();
        add("please contact the authors at: ");
        add_cp437(setting_text(SettingsText::contact));
        send(standard_error);
    }
    return sound && !damaged ? command_exit_sound : command_exit_damaged;
}

// ---- usage -------------------------------------------------------------------------------

#ifdef SFX_DOS_STUB
// The DOS forms (installer/main_dos.cpp turns them into the words below).
const char usage_text[] = " [/? | /L | /C | /T:DIR [/O | /S] [/Q]]\r\n";
const char version_text[] = "sfxstub " SFX_VERSION "\r\n";

const char help_text[] =
    "No arguments: the installer on this screen. /L lists the files, /C checks their\r\n"
    "CRC-16s, /T:DIR (or /T DIR) installs into DIR: /O overwrites existing files, /S\r\n"
    "skips them, /Q names no file. Also --help, --list, --check, --target DIR,\r\n"
    "--overwrite, --skip-existing, --quiet. ERRORLEVEL: 0 sound, 1 damaged, 2 usage,\r\n"
    "3 Esc, 4 no 386, 130 Ctrl-C.\r\n";
#else
const char usage_text[] = " [--help | --version | --list | --check | --target DIR [--overwrite | "
                          "--skip-existing] [--quiet]]\n";
// The stub's own name and version, the last line of the help too.
const char version_text[] = "sfxstub " SFX_VERSION "\n";

const char help_text[] =
    "No arguments: the installer in this terminal. --list, --check (CRC-16s), --target:\n"
    "install into DIR. Exit: 0 sound, 1 damaged, 2 usage/no terminal, 3 Esc, 130 ^C.\n";
#endif

void usage(DosHandle handle) {
    line.used = 0;
    add("usage: ");
    add(program_name);
    dos_write(handle, line.text, std::uint32_t(line.used));
    dos_write(handle, usage_text, sizeof usage_text - 1);
    line.used = 0;
}

void set_program_name(const char* name) {
    if (!name || !name[0]) return;
    const char* slash = std::strrchr(name, '/');
    program_name = slash ? slash + 1 : name;
}

} // namespace

bool parse_command_line(int count, const char* const* arguments, CommandLine* out) {
    *out = CommandLine{CommandAction::help, nullptr, ExistingFiles::as_settings_say, false};
    // The first five are the actions, in the order of CommandAction; "-h" is --help again. One
    // string, each word behind the zero of the one before: a table of pointers to them cost the
    // stub 56 bytes.
    static constexpr char words[] = "--help\0--list\0--check\0--target\0--version\0--overwrite\0"
                                    "--skip-existing\0--quiet\0-h";
    static_assert(int(CommandAction::version) == 4, "the actions lead the word list");
    int actions = 0, target_options = 0;
    for (int i = 0; i < count; ++i) {
        const char* argument = arguments[i];
        const char* rest = argument; // behind the word matched: "=DIR" for "--target=DIR"
        int word = 0;
        for (const char* w = words; w < words + sizeof words; w += std::strlen(w) + 1, ++word) {
            const char* c = w;
            rest = argument;
            while (*c && *c == *rest) ++c, ++rest;
            if (!*c && (!*rest || (word == 3 && *rest == '='))) break;
        }
        if (word == 9) {
            start_problem();
            add("unknown argument: ");
            add(argument);
            send(standard_error);
            return false;
        }
        if (word == 8) word = 0;
        if (word < 5) {
            ++actions;
            out->action = CommandAction(word);
        } else {
            ++target_options;
        }
        if (word == 3) {
            const char* directory = *rest ? rest + 1 : i + 1 < count ? arguments[++i] : "";
            if (!directory[0]) {
                problem("--target needs a directory");
                return false;
            }
            out->directory = directory;
        }
        if (word == 5 || word == 6) {
            if (out->existing != ExistingFiles::as_settings_say) return false;
            out->existing = word == 5 ? ExistingFiles::overwrite : ExistingFiles::skip;
        }
        if (word == 7) out->quiet = true;
    }
    return actions == 1 && (!target_options || out->action == CommandAction::target);
}

int run_command_line(const char* path, const char* name, int count, const char* const* arguments) {
    set_program_name(name);
    CommandLine options;
    if (!parse_command_line(count, arguments, &options)) {
        usage(standard_error);
        return command_exit_usage;
    }
    if (options.action == CommandAction::help) {
        usage(standard_output);
        dos_write(standard_output, help_text, sizeof help_text - 1);
    }
    if (options.action == CommandAction::help || options.action == CommandAction::version) {
        dos_write(standard_output, version_text, sizeof version_text - 1);
        return command_exit_sound;
    }
    PayloadLocation where = locate_payload(path);
    if (where.file == dos_no_handle) {
        problem(where.out_of_memory ? "not enough memory" : "Error: SFX has no data!");
        return command_exit_damaged;
    }
    payload_file = where.file;
    walk_start(&walk, read_payload_handle, &payload_file, dos_file_length(payload_file),
               std::uint64_t(where.offset) + payload_preamble_bytes);
    walk_faulty = walk_silent = false;
    keep_long_paths();
    int status = run_walk(options);
    name_set_free(&names);
    dos_close(payload_file);
    return status;
}

void print_no_terminal_hint(const char* name) {
    set_program_name(name);
    problem("without a terminal, use --target DIR (see --help)");
}
