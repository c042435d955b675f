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

// Closes a file and decides: one not whole and sound is removed. The one rule of every mode.
// Returns the fault, told.
FileFault finish_file(DosHandle file, const char* path, FileFault seen, FileInFlight* in_flight) {
    FileFault fault = close_fault(dos_close(file), seen);
    if (fault == FileFault::none) return fault;
    if (fault != FileFault::stamp_failed) dos_delete(path);
    in_flight->failed = true;
    if (in_flight->told) in_flight->told(path, fault);
    return fault;
}

} // namespace

const char* file_fault_text(FileFault fault) {
    switch (fault) {
    case FileFault::none:
        break;
    case FileFault::not_created:
        return "cannot be created";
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
    if (in_flight->file == dos_no_handle) return;
    DosHandle file = in_flight->file;
    in_flight->file = dos_no_handle;
    finish_file(file, in_flight->path, FileFault::none, in_flight);
}

ExtractResult extract_entry(DosHandle payload, const char* target_path, const EntryHeader& header,
                            bool go_on_after_damage, FileInFlight* in_flight, std::uint32_t most) {
    const ExtractResult not_written{0, true, 0, 0, false};
    if (!prepare_extraction()) return not_written;
    screen.status_counter = 0;
    screen.progress_total = header.original_size;
    show_status(1);
    Target target{dos_create(target_path, header.mode), 0, FileFault::none};
    bool failed_before = in_flight->failed;
    bool one_before = in_flight->file != dos_no_handle;
    finish_in_flight(in_flight);
    bool new_fault = in_flight->failed && !failed_before;
    // The file before is damaged and the loop stops there: this one must not stay made.
    if (new_fault && !go_on_after_damage) {
        if (target.file != dos_no_handle) {
            dos_close(target.file);
            dos_delete(target_path);
        }
        return not_written;
    }
    // Nothing is replaced while the file before is open: now that it is closed, again.
    if (target.file == dos_no_handle && one_before)
        target.file = dos_create(target_path, header.mode);
    if (target.file == dos_no_handle) {
        in_flight->failed = true;
        if (in_flight->told) in_flight->told(target_path, FileFault::not_created);
        return not_written;
    }
    // A failed write makes the entry damaged whatever its CRC, so decoding stops there: a full
    // disk under a size that says gigabytes must not keep the run decoding them for nothing.
    EntryDecoded decoded = decode_entry(&run_decoder, ByteSource{read_file, &payload},
                                        entry_coded_bytes(header), write_chunk, &target, most);
    bool sound = target.fault == FileFault::none && entry_decoded_whole(decoded, header.crc);
    ExtractResult result{decoded.crc, target.fault != FileFault::none, decoded.decoded,
                         decoded.size_copy, sound};
    if (!sound) {
        finish_file(target.file, target_path,
                    target.fault != FileFault::none ? target.fault : FileFault::damaged, in_flight);
        return result;
    }
    // Stamped through the handle that wrote it: no second open, and never another file.
    dos_set_file_time(target.file, header.time, header.date);
    // Whole from here: a run broken off before its close keeps it.
    dos_file_complete(target.file);
    std::size_t length = std::strlen(target_path);
    if (length < sizeof in_flight->path) {
        std::memcpy(in_flight->path, target_path, length + 1);
        in_flight->file = target.file;
    } else {
        finish_file(target.file, target_path, FileFault::none, in_flight);
    }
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
