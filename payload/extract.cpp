#include "payload/extract.h"

#include <cstdlib>

#include "decode/bit_input.h"
#include "decode/block_decoder.h"
#include "decode/decoder_buffers.h"
#include "payload/crc16.h"
#include "payload/format.h"
#include "textui/panel.h"

namespace {

struct Extraction {
    std::uint32_t original_size;
    std::uint32_t remaining;
    std::uint32_t progress_total;
    std::uint16_t status_counter;
    Crc16 crc;
};

Extraction extraction;

template <typename T> bool allocate(T** buffer, std::size_t elements) {
    *buffer = static_cast<T*>(std::malloc(elements * sizeof(T)));
    return *buffer != nullptr;
}

// Binds the bit input, reads the block's four-byte original size with a plain read (missing
// bytes count as 0) and starts the decoder, whose priming makes the first fill right after it.
void begin_entry(DosHandle payload, std::uint32_t compressed_size) {
    reset_input(payload, compressed_size, decoder_buffers.input_buffer);
    std::uint8_t size[entry_size_field_bytes] = {};
    dos_read(payload, size, entry_size_field_bytes);
    extraction.original_size = std::uint32_t(size[0]) | std::uint32_t(size[1]) << 8 |
                               std::uint32_t(size[2]) << 16 | std::uint32_t(size[3]) << 24;
    extraction.remaining = extraction.original_size;
    extraction.crc = Crc16{decoder_buffers.crc_table, decoder_buffers.crc_slices, 0};
    start_entry_decoding();
}

// The next chunk's size, decoded into the window.
std::uint32_t decode_next_chunk() {
    std::uint32_t n =
        extraction.remaining < lh5::window_size ? extraction.remaining : lh5::window_size;
    decode_chunk(n, decoder_buffers.window);
    extraction.remaining -= n;
    return n;
}

} // namespace

bool prepare_extraction() {
    DecoderBuffers& b = decoder_buffers;
    if (b.literal_table != nullptr) return true;
    // In the order of the fields; a partial set is kept for the next try rather than freed, so
    // literal_table is set last: it alone says that the whole set exists.
    std::uint16_t* literal_table = nullptr;
    bool ok =
        (b.input_buffer != nullptr || allocate(&b.input_buffer, lh5::input_buffer_bytes)) &&
        allocate(&literal_table, lh5::literal_table_entries) &&
        (b.aux_table != nullptr || allocate(&b.aux_table, lh5::aux_table_entries)) &&
        (b.window != nullptr || allocate(&b.window, lh5::window_size)) &&
        (b.on_zero != nullptr || allocate(&b.on_zero, lh5::tree_node_entries)) &&
        (b.on_one != nullptr || allocate(&b.on_one, lh5::tree_node_entries)) &&
        (b.literal_lengths != nullptr ||
         allocate(&b.literal_lengths, std::size_t(lh5::literal_symbols))) &&
        (b.aux_lengths != nullptr || allocate(&b.aux_lengths, std::size_t(lh5::length_symbols))) &&
        (b.crc_table != nullptr || allocate(&b.crc_table, lh5::crc_table_entries)) &&
        (!crc16_slices_used || b.crc_slices != nullptr ||
         allocate(&b.crc_slices, lh5::crc_slice_entries));
    if (!ok) {
        std::free(literal_table);
        return false;
    }
    crc16_fill_table(b.crc_table);
    if (crc16_slices_used) crc16_fill_slices(b.crc_table, b.crc_slices);
    b.literal_table = literal_table;
    return true;
}

bool write_chunk_and_crc(DosHandle target, std::uint32_t n, const std::uint8_t* window) {
    if (extraction.status_counter == 3) {
        show_status(2);
        extraction.status_counter = 0;
    } else {
        ++extraction.status_counter;
    }
    bool written = target != dos_no_handle && dos_write(target, window, n) == std::int32_t(n);
    crc16_add(&extraction.crc, window, n);
    show_status(1);
    return written;
}

std::uint16_t extraction_status_counter() {
    return extraction.status_counter;
}

ExtractResult extract_entry(DosHandle payload, const char* target_path,
                            std::uint32_t compressed_size, std::uint32_t progress_total) {
    if (!prepare_extraction()) return ExtractResult{0, true};
    extraction.status_counter = 0;
    extraction.progress_total = progress_total;
    show_status(1);
    DosHandle target = dos_create(target_path);
    if (target == dos_no_handle) return ExtractResult{0, true};
    bool write_failed = false;
    begin_entry(payload, compressed_size);
    // A failed write makes the entry damaged whatever its CRC, so decoding stops there: a full
    // disk under a size that says gigabytes must not keep the run decoding them for nothing.
    while (extraction.remaining != 0 && !write_failed) {
        std::uint32_t n = decode_next_chunk();
        write_failed = !write_chunk_and_crc(target, n, decoder_buffers.window);
        show_progress(extraction.original_size - extraction.remaining, extraction.progress_total);
    }
    dos_close(target);
    return ExtractResult{extraction.crc.value, write_failed};
}

std::uint16_t decode_entry(DosHandle payload, std::uint32_t compressed_size, ChunkSink sink,
                           void* context, std::uint32_t* decoded_size) {
    if (decoded_size != nullptr) *decoded_size = 0;
    if (!prepare_extraction()) return 0;
    begin_entry(payload, compressed_size);
    while (extraction.remaining != 0) {
        std::uint32_t n = decode_next_chunk();
        crc16_add(&extraction.crc, decoder_buffers.window, n);
        if (sink != nullptr && !sink(context, decoder_buffers.window, n)) break;
    }
    if (decoded_size != nullptr) *decoded_size = extraction.original_size - extraction.remaining;
    return extraction.crc.value;
}
