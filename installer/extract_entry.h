// Writing one payload entry to its file: decode_entry (payload/extract.h) with a sink that
// writes each chunk, keeps the progress panel up to date and sets its status word.
//
// State, for the stub's screen, across entries:
//   progress total  from the caller (the header's original size), passed on to the bar
//   status counter  0..3: chunks written since the entry began or since the status word last
//                   showed "Reading/Writing"; every 4th chunk of an entry shows it
#pragma once

#include <cstdint>

#include "payload/entry_path.h"
#include "payload/format.h"
#include "platform/dos.h"

struct ExtractResult {
    std::uint16_t crc;       // CRC-16 of the bytes decoded, whether or not they reached the file
    bool write_failed;       // the target could not be created, or a write failed or came up short
    std::uint32_t decoded;   // bytes decoded (and written, unless write_failed)
    std::uint32_t size_copy; // the data block's original size
    bool sound;              // written whole: the whole size copy, with the header's CRC-16
};

// What kept a file from being installed as its header says, in the order a file meets them.
// Every fault but a refused stamp leaves no file: a file that did not come out whole and sound
// is removed, so nothing of it looks installed, and a later run that keeps existing files
// cannot take it for one.
// The create's faults come first: nothing was made, and what stands at the name is not the
// file's (file_made).
enum class FileFault : std::uint8_t {
    none,
    not_created,     // the create failed (nothing was made), for a reason of its own
    write_protected, // the create failed: the disk is write-protected
    folder_full,     // the create failed: the folder has no entry free (a full root directory)
    device_name,     // the create failed: a device has that name (DOS's CON, NUL, ...)
    full_at_create,  // the create failed: the disk has no room for one more entry
    damaged,         // decoding gave other bytes or another size than the header's
    write_failed,    // a write failed (an I/O error)
    disk_full,       // a write came up short
    close_failed,    // the close failed: what the system held of it may be lost
    stamp_failed,    // written whole, but the system refused its date and time (the file stays)
};

// Whether a file was made: its create did not fail.
constexpr bool file_made(FileFault fault) {
    return fault == FileFault::none || fault >= FileFault::damaged;
}

// The text that names a fault after the file's name ("removed: the disk is full").
const char* file_fault_text(FileFault fault);

// The files written whole whose close is handed over (dos_close_later): on the host their
// last writes, stamp and close may still be under way beside the installer
// (platform/host/file_writer.h), and the close's result, which tells whether a file is all
// there, is taken later: by the next extract_entry, right after its create, for every file
// whose result is in by then; by the one that finds the window full, for the oldest; by one
// whose create would replace a file, for all (the host replaces nothing before); and by
// finish_in_flight. So the installer never waits on the system at a file's end. Every file the
// calls finish goes to finished (which must be set) with its path, the caller's tag and its fault
// (none: installed whole), after its removal when it has one, in the order the files were made. The
// host's writer (a 64-bit host's stub) has room for these and the one written; the 16-bit DOS stub
// closes at once and keeps its data segment's room for the stack.
constexpr int files_in_flight = sizeof(void*) >= 8 ? 8 : 1;
// A target path, ended: a long path below the destination on the host and on Windows (its mark
// and a separator before it, installer/run.h), a DOS path of at most 127 bytes on DOS.
#ifdef SFX_DOS_STUB
constexpr int in_flight_path_bytes = 128;
#else
constexpr int in_flight_path_bytes = long_path_buffer_bytes + 2;
#endif
struct FileInFlight {
    struct Closing {
        int ticket; // dos_close_later's, or a close's result
        std::uint32_t tag;
        FileFault seen; // its fault before the close
        char path[in_flight_path_bytes];
    };
    Closing file[files_in_flight]; // the oldest first
    int count;
    std::uint32_t tag;   // the caller's word for the file extract_entry makes next (its entry)
    bool failed;         // a file finished from here had a fault
    bool stop_at_damage; // the last call's !go_on_after_damage
    void (*finished)(const char* path, std::uint32_t tag, FileFault fault);
};

// Writes the entry whose size copy starts at the payload file's position (just after its 39-byte
// header and its long name) to target_path (shorter than in_flight_path_bytes), with
// run_decoder, created with the header's mode (or cut to length 0). The header's compressed size
// less the long name bounds the block, its original
// size goes to the progress bar. Decoding runs to the data block's size copy, but ends at most
// bytes (the walk's bound), at a failed create or write, and where the stream has run out: once its
// input is spent, a sound stream gives at most the rest of one block, so a size copy that says more
// ends there with decoded short of it. The CRC covers what was decoded. Afterwards the file
// position lies somewhere past the block's start: the caller seeks to the next header itself. An
// entry that is not sound must count as damaged.
//
// A file that comes out sound takes the header's date and time through the handle that wrote
// it, is whole to the platform from then on (dos_file_complete: a run broken off keeps it), has
// its close handed over and joins in_flight; one that does not is closed and removed at once,
// and finished. A create that failed makes and stamps nothing, so a file that stood at the
// target keeps its own.
//
// The result says only what is known: its decoding came out right and no write has failed yet.
// A file in flight that turns out not all there is removed, finished and sets in_flight's
// failed when its result is taken. Where damage stops the loop (go_on_after_damage false) and
// the results taken right after a create show a new fault, the file just created goes again
// and the call returns not written: a fault known by then ends the run where a failing write
// would have, and one that comes later ends it within files_in_flight files. A caller that needs
// each file's whole result finishes in_flight right after the call.
ExtractResult extract_entry(DosHandle payload, const char* target_path, const EntryHeader& header,
                            bool go_on_after_damage, FileInFlight* in_flight,
                            std::uint32_t most = 0xFFFFFFFF);

// Takes the result of every file in flight, waiting for each.
void finish_in_flight(FileInFlight* in_flight);

// The folders an install made, by depth, each held open until the last entry inside it is
// written and then dated (creating a file in a folder moves its date, so it is set last). A
// folder that was there already keeps its own date and mode, as an existing file keeps its
// mode. On DOS a directory cannot be dated (service 5701h takes files only): the DOS stub holds
// none and its folders keep the date of their making.
struct MadeFolders {
    DosHandle held[tree_folder_slots]; // the folder's handle + 1; 0 where none is held
    std::uint16_t time[tree_folder_slots];
    std::uint16_t date[tree_folder_slots];
};

// Makes the folder entry's folder at target_path with the header's mode, or meets the one
// there; false when anything else is in its way.
bool make_entry_folder(MadeFolders* made, const char* target_path, const EntryHeader& header);
// Dates the folders made at depth and deeper, which the entry now at depth lies outside of
// (0: every one, at the end of a run).
void date_made_folders(MadeFolders* made, int depth);

// The status counter (0..3) as the last chunk left it, for tests of the status word's cadence.
std::uint16_t extraction_status_counter();
