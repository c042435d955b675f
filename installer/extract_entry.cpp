#include "installer/extract_entry.h"

#include <cstring>

#include "decode/bit_input.h"
#include "payload/extract.h"
#include "textui/panel.h"

namespace {

struct Screen {
    std::uint32_t progress_total;
    std::uint16_t status_counter;
};

// The stub's screen during extract_entry.
Screen screen;

// The target and the bytes written so far, for write_chunk.
struct Target {
    DosHandle file;
    std::uint32_t done;
    FileFault fault; // of its writes
};

// Writes one chunk to the target, with the status word's cadence, and moves the bar. False when
// the write did not take all n bytes.
bool write_chunk(void* context, const std::uint8_t* bytes, std::uint32_t n) {
    auto* target = static_cast<Target*>(context);
    if (screen.status_counter == 3) {
        show_status(2);
        screen.status_counter = 0;
    } else {
        ++screen.status_counter;
    }
    std::int32_t written = dos_write(target->file, bytes, n);
    if (written != std::int32_t(n))
        target->fault = written < 0 ? FileFault::write_failed : FileFault::disk_full;
    show_status(1);
    target->done += n;
    show_progress(target->done, screen.progress_total);
    return target->fault == FileFault::none;
}

FileFault create_fault(DosCreateFailure failure) {
    switch (failure) {
    case DosCreateFailure::write_protected:
        return FileFault::write_protected;
    case DosCreateFailure::folder_full:
        return FileFault::folder_full;
    case DosCreateFailure::device_name:
        return FileFault::device_name;
    case DosCreateFailure::disk_full:
        return FileFault::full_at_create;
    case DosCreateFailure::other:
        break;
    }
    return FileFault::not_created;
}

// What dos_close said, as a fault; a write's own failure (seen by its result) when the close
// knows of none, as on DOS, which writes at once.
FileFault close_fault(int closed, FileFault seen) {
    switch (closed) {
    case 0:
        return seen;
    case dos_close_write_failed:
        return FileFault::write_failed;
    case dos_close_disk_full:
        return FileFault::disk_full;
    case dos_close_stamp_failed:
        return seen != FileFault::none ? seen : FileFault::stamp_failed;
    default:
        return FileFault::close_failed;
    }
}

// Takes the results of the `count` oldest files in flight, and of those after them whose
// results are known already (a close made at once, as on DOS), and decides on each: a file not
// whole and sound is removed (one not created was never made: what stands at its name is not
// its). The one rule of every mode. Where the run stops at damage, the files made after a
// damaged one go again, untold: the run ends where a failing write would have ended it. Each had
// a name of its own that nothing stood at: a create that would replace a file takes every result
// first, and every known result is taken before a create.
void gather(FileInFlight* in_flight, int count) {
    int taken = 0;
    bool unmaking = false;
    while (taken < in_flight->count &&
           (unmaking || taken < count || in_flight->file[taken].ticket <= 0)) {
        FileInFlight::Closing& file = in_flight->file[taken++];
        FileFault fault = close_fault(dos_close_result(file.ticket), file.seen);
        if (unmaking ||
            (fault != FileFault::none && fault != FileFault::stamp_failed && file_made(fault)))
            dos_delete(file.path);
        if (unmaking) continue;
        if (fault != FileFault::none) {
            in_flight->failed = true;
            unmaking = in_flight->stop_at_damage;
        }
        in_flight->finished(file.path, file.tag, fault);
    }
    in_flight->count -= taken;
    std::memmove(in_flight->file, in_flight->file + taken,
                 std::size_t(in_flight->count) * sizeof in_flight->file[0]);
}

// Whether a fault found since failed_before stops the run here.
bool stops(const FileInFlight* in_flight, bool failed_before) {
    return in_flight->failed && !failed_before && in_flight->stop_at_damage;
}

// The file joins the window, its fault so far (seen) with it.
void hand_over(FileInFlight* in_flight, const char* path, std::uint32_t tag, int ticket,
               FileFault seen) {
    FileInFlight::Closing& file = in_flight->file[in_flight->count++];
    std::memcpy(file.path, path, std::strlen(path) + 1);
    file.tag = tag;
    file.ticket = ticket;
    file.seen = seen;
}

} // namespace

const char* file_fault_text(FileFault fault) {
    switch (fault) {
    case FileFault::none:
        break;
    case FileFault::not_created:
        return "cannot be created";
    case FileFault::write_protected:
        return "cannot be created: the disk is write-protected";
    case FileFault::folder_full:
        return "cannot be created: the folder is full";
    case FileFault::device_name:
        return "cannot be created: a device has that name";
    case FileFault::full_at_create:
        return "cannot be created: the disk is full";
    case FileFault::damaged:
        return "removed: its CRC-16 or size is not its header's";
    case FileFault::write_failed:
        return "removed: a write failed";
    case FileFault::disk_full:
        return "removed: the disk is full";
    case FileFault::close_failed:
        return "removed: the system failed to close it";
    case FileFault::stamp_failed:
        return "written, but its date and time were refused";
    }
    return "";
}

std::uint16_t extraction_status_counter() {
    return screen.status_counter;
}

void finish_in_flight(FileInFlight* in_flight) {
    gather(in_flight, in_flight->count);
}

ExtractResult extract_entry(DosHandle payload, const char* target_path, const EntryHeader& header,
                            bool go_on_after_damage, FileInFlight* in_flight, std::uint32_t most) {
    ExtractResult result{0, true, 0, 0, false}; // not written
    if (!prepare_extraction()) return result;
    screen.status_counter = 0;
    screen.progress_total = header.original_size;
    show_status(1);
    bool failed_before = in_flight->failed;
    in_flight->stop_at_damage = !go_on_after_damage;
    // Room for this file in the window (and on the host, among the writer's files).
    gather(in_flight, in_flight->count == files_in_flight);
    Target target{dos_no_handle, 0, FileFault::not_created};
    // Nothing is replaced while a file before is in flight: once all are known, again.
    for (int attempt = 0; attempt < 2; ++attempt) {
        if (stops(in_flight, failed_before)) return result;
        target.file = dos_create(target_path, header.mode);
        if (target.file != dos_no_handle || in_flight->count == 0) break;
        finish_in_flight(in_flight);
    }
    int ticket = 0;
    if (target.file == dos_no_handle) target.fault = create_fault(dos_create_failure());
    if (target.file != dos_no_handle) {
        target.fault = FileFault::none;
        // A failed write makes the entry damaged whatever its CRC, so decoding stops there: a
        // full disk under a size that says gigabytes must not keep the run decoding them for
        // nothing.
        EntryDecoded decoded = decode_entry(&run_decoder, ByteSource{read_file, &payload},
                                            entry_coded_bytes(header), write_chunk, &target, most);
        bool sound = target.fault == FileFault::none && entry_decoded_whole(decoded, header.crc);
        result = ExtractResult{decoded.crc, target.fault != FileFault::none, decoded.decoded,
                               decoded.size_copy, sound};
        if (sound) {
            // Stamped through the handle that wrote it: no second open, and never another file.
            dos_set_file_time(target.file, header.time, header.date);
            // Whole from here: a run broken off before its close keeps it.
            dos_file_complete(target.file);
            ticket = dos_close_later(target.file);
        } else {
            if (target.fault == FileFault::none) target.fault = FileFault::damaged;
            ticket = dos_close(target.file);
        }
    }
    hand_over(in_flight, target_path, in_flight->tag, ticket, target.fault);
    // A file not made whole is decided now, after the files before it.
    if (target.fault != FileFault::none) finish_in_flight(in_flight);
    return result;
}

bool make_entry_folder(MadeFolders* made, const char* target_path, const EntryHeader& header) {
    if (dos_make_dir(target_path, header.mode) != 0)
        return dos_get_attributes(target_path) == dos_attr_directory;
#ifdef SFX_DOS_STUB
    (void)made;
#else
    int depth = header.depth;
    date_made_folders(made, depth);
    made->held[depth] = dos_open_folder(target_path) + 1;
    made->time[depth] = header.time;
    made->date[depth] = header.date;
#endif
    return true;
}

void date_made_folders(MadeFolders* made, int depth) {
#ifdef SFX_DOS_STUB
    (void)made;
    (void)depth;
#else
    // A refused date leaves the folder as it is: its files are whole, and it is only a date.
    for (int d = tree_folder_slots - 1; d >= depth; --d) {
        if (made->held[d]) dos_stamp_folder(made->held[d] - 1, made->time[d], made->date[d]);
        made->held[d] = 0;
    }
#endif
}
