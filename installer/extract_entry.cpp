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

// Decides on a file by its close's result: one not whole and sound is removed (one not created
// was never made: what stands at its name is not its). The one rule of every mode.
void decide(int closed, const char* path, std::uint32_t tag, FileFault seen,
            FileInFlight* in_flight) {
    FileFault fault = close_fault(closed, seen);
    if (fault != FileFault::none && fault != FileFault::stamp_failed &&
        fault != FileFault::not_created)
        dos_delete(path);
    if (fault != FileFault::none) in_flight->failed = true;
    if (in_flight->finished) in_flight->finished(path, tag, fault);
}

// Takes the results of the files in flight, oldest first: of the first `waited` when they
// come, of the others as far as they are in. Where the run stops at damage, the files made
// after a damaged one go again, untold: the run ends where a failing write would have ended it.
// Each had a name of its own that nothing stood at, since a create that would replace a file
// takes every result first.
void gather(FileInFlight* in_flight, int waited) {
    int taken = 0;
    while (taken < in_flight->count) {
        FileInFlight::Closing& file = in_flight->file[taken];
        int closed = dos_close_result(file.ticket, taken < waited);
        if (closed == dos_close_pending) break;
        ++taken;
        decide(closed, file.path, file.tag, FileFault::none, in_flight);
        if (!in_flight->failed || !in_flight->stop_at_damage) continue;
        for (; taken < in_flight->count; ++taken) {
            dos_close_result(in_flight->file[taken].ticket, true);
            dos_delete(in_flight->file[taken].path);
        }
    }
    in_flight->count -= taken;
    std::memmove(in_flight->file, in_flight->file + taken,
                 std::size_t(in_flight->count) * sizeof in_flight->file[0]);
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
    gather(in_flight, files_in_flight);
}

ExtractResult extract_entry(DosHandle payload, const char* target_path, const EntryHeader& header,
                            bool go_on_after_damage, FileInFlight* in_flight, std::uint32_t most) {
    const ExtractResult not_written{0, true, 0, 0, false};
    if (!prepare_extraction()) return not_written;
    screen.status_counter = 0;
    screen.progress_total = header.original_size;
    show_status(1);
    const std::uint32_t tag = in_flight->tag;
    bool failed_before = in_flight->failed;
    in_flight->stop_at_damage = !go_on_after_damage;
    // Room for this file in the window (and on the host, among the writer's files), and the
    // results that are in.
    gather(in_flight, in_flight->count == files_in_flight);
    // A file before is damaged and the loop stops there: nothing more is made.
    if (in_flight->failed && !failed_before && !go_on_after_damage) return not_written;
    Target target{dos_create(target_path, header.mode), 0, FileFault::none};
    if (target.file == dos_no_handle && in_flight->count != 0) {
        // Nothing is replaced while a file before is in flight: once all are known, again.
        finish_in_flight(in_flight);
        if (in_flight->failed && !failed_before && !go_on_after_damage) return not_written;
        target.file = dos_create(target_path, header.mode);
    }
    if (target.file == dos_no_handle) {
        decide(0, target_path, tag, FileFault::not_created, in_flight);
        return not_written;
    }
    // A failed write makes the entry damaged whatever its CRC, so decoding stops there: a full
    // disk under a size that says gigabytes must not keep the run decoding them for nothing.
    EntryDecoded decoded = decode_entry(&run_decoder, ByteSource{read_file, &payload},
                                        header.compressed_size, write_chunk, &target, most);
    bool sound = target.fault == FileFault::none && entry_decoded_whole(decoded, header.crc);
    ExtractResult result{decoded.crc, target.fault != FileFault::none, decoded.decoded,
                         decoded.size_copy, sound};
    if (!sound) {
        decide(dos_close(target.file), target_path, tag,
               target.fault != FileFault::none ? target.fault : FileFault::damaged, in_flight);
        return result;
    }
    // Stamped through the handle that wrote it: no second open, and never another file.
    dos_set_file_time(target.file, header.time, header.date);
    // Whole from here: a run broken off before its close keeps it.
    dos_file_complete(target.file);
    std::size_t length = std::strlen(target_path);
    if (length < sizeof in_flight->file[0].path) {
        FileInFlight::Closing& file = in_flight->file[in_flight->count++];
        std::memcpy(file.path, target_path, length + 1);
        file.tag = tag;
        file.ticket = dos_close_later(target.file);
    } else {
        decide(dos_close(target.file), target_path, tag, FileFault::none, in_flight);
    }
    return result;
}
