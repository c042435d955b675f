#include "installer/extract_entry.h"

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
    bool failed;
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
    target->failed = dos_write(target->file, bytes, n) != std::int32_t(n);
    show_status(1);
    target->done += n;
    show_progress(target->done, screen.progress_total);
    return !target->failed;
}

} // namespace

std::uint16_t extraction_status_counter() {
    return screen.status_counter;
}

void finish_in_flight(FileInFlight* in_flight) {
    if (in_flight->file == dos_no_handle) return;
    if (dos_close(in_flight->file) != 0) in_flight->failed = true;
    in_flight->file = dos_no_handle;
}

ExtractResult extract_entry(DosHandle payload, const char* target_path, const EntryHeader& header,
                            bool stamp_damaged, FileInFlight* in_flight, std::uint32_t most) {
    const ExtractResult not_written{0, true, 0, 0, false};
    if (!prepare_extraction()) return not_written;
    screen.status_counter = 0;
    screen.progress_total = header.original_size;
    show_status(1);
    Target target{dos_create(target_path), 0, false};
    finish_in_flight(in_flight);
    // The file before is damaged and the loop stops there: this one must not stay made.
    if (in_flight->failed && !stamp_damaged && target.file != dos_no_handle) {
        dos_close(target.file);
        dos_delete(target_path);
        return not_written;
    }
    if (target.file == dos_no_handle) return not_written;
    // A failed write makes the entry damaged whatever its CRC, so decoding stops there: a full
    // disk under a size that says gigabytes must not keep the run decoding them for nothing.
    EntryDecoded decoded = decode_entry(&run_decoder, ByteSource{read_file, &payload},
                                        header.compressed_size, write_chunk, &target, most);
    bool sound = !target.failed && entry_decoded_whole(decoded, header.crc);
    // Stamped through the handle that wrote it: no second open, and never another file. A
    // file cut short by a failed write keeps no stamp, so nothing of it looks installed (the
    // host also leaves undone the stamp of a file whose write fails later).
    if (!target.failed && (sound || stamp_damaged)) {
        dos_set_file_time(target.file, header.time, header.date);
        dos_set_file_mode(target.file, header.mode);
    }
    // Whole from here: a run broken off before its close keeps it.
    if (sound) dos_file_complete(target.file);
    in_flight->file = target.file;
    return {decoded.crc, target.failed, decoded.decoded, decoded.size_copy, sound};
}
