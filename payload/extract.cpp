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
    std::uint32_t after_input; // bytes decoded since the stream's input was spent
    std::uint16_t status_counter;
    Crc16 crc;
};

// What a stream can still give once its input is spent. The budget is the compressed size, four
// bytes more than the stream, and the bit window runs at most 24 bits ahead of the decoder; so
// by then the decoder is at (or, when the file's two count bytes stood in for the rest of the
// budget, within a byte of) the stream's last bit. A sound stream can only finish the block
// under way, which needs no more bits when its codes have none: at most all its codes at the
// longest match each, counted from the end of the chunk that spent the input. Anything beyond
// that is decoded from the fixed bytes behind the stream: the size copy says more than the
// stream holds, and decoding on would only write filler up to it (a flipped top bit says
// 2 GiB, past any free-space check).
constexpr std::uint32_t most_after_input = lh5::max_block_codes * lh5::max_match + lh5::window_size;

Extraction extraction;

// The buffers are carved from one block in the order of their fields, each rounded up so that
// the next starts aligned for any element type.
constexpr std::size_t carved(std::size_t bytes) {
    return (bytes + 15) & ~std::size_t(15);
}

constexpr std::size_t buffers_block_bytes =
    carved(lh5::input_buffer_bytes) + carved(2 * lh5::literal_table_entries) +
    carved(2 * lh5::aux_table_entries) + carved(lh5::window_size) +
    2 * carved(2 * lh5::tree_node_entries) + carved(lh5::literal_symbols) +
    carved(lh5::length_symbols) + carved(2 * lh5::crc_table_entries) +
    (crc16_slices_used ? carved(2 * lh5::crc_slice_entries) : 0);

template <typename T> T* carve(std::uint8_t** at, std::size_t elements) {
    T* buffer = reinterpret_cast<T*>(*at);
    *at += carved(elements * sizeof(T));
    return buffer;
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
    extraction.after_input = 0;
    extraction.crc = Crc16{decoder_buffers.crc_table, decoder_buffers.crc_slices, 0};
    start_entry_decoding();
}

// The next chunk's size, decoded into the window; 0 when the stream has run out (see
// most_after_input), and the chunk does not count as decoded.
std::uint32_t decode_next_chunk() {
    std::uint32_t n =
        extraction.remaining < lh5::window_size ? extraction.remaining : lh5::window_size;
    decode_chunk(n, decoder_buffers.window);
    if (input_spent()) {
        extraction.after_input += n;
        if (extraction.after_input > most_after_input) return 0;
    }
    extraction.remaining -= n;
    return n;
}

} // namespace

bool prepare_extraction() {
    DecoderBuffers& b = decoder_buffers;
    if (b.literal_table != nullptr) return true;
    // One allocation: the set exists whole or not at all, and a later call simply tries again.
    auto* at = static_cast<std::uint8_t*>(std::malloc(buffers_block_bytes));
    if (at == nullptr) return false;
    b.input_buffer = carve<std::uint8_t>(&at, lh5::input_buffer_bytes);
    auto* literal_table = carve<std::uint16_t>(&at, lh5::literal_table_entries);
    b.aux_table = carve<std::uint16_t>(&at, lh5::aux_table_entries);
    b.window = carve<std::uint8_t>(&at, lh5::window_size);
    b.on_zero = carve<std::uint16_t>(&at, lh5::tree_node_entries);
    b.on_one = carve<std::uint16_t>(&at, lh5::tree_node_entries);
    b.literal_lengths = carve<std::uint8_t>(&at, lh5::literal_symbols);
    b.aux_lengths = carve<std::uint8_t>(&at, lh5::length_symbols);
    b.crc_table = carve<std::uint16_t>(&at, lh5::crc_table_entries);
    if (crc16_slices_used) b.crc_slices = carve<std::uint16_t>(&at, lh5::crc_slice_entries);
    crc16_fill_table(b.crc_table);
    if (crc16_slices_used) crc16_fill_slices(b.crc_table, b.crc_slices);
    b.literal_table = literal_table; // last: it alone says that the set exists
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
    if (!prepare_extraction()) return ExtractResult{0, true, 0};
    extraction.status_counter = 0;
    extraction.progress_total = progress_total;
    show_status(1);
    DosHandle target = dos_create(target_path);
    if (target == dos_no_handle) return ExtractResult{0, true, 0};
    bool write_failed = false;
    begin_entry(payload, compressed_size);
    // A failed write makes the entry damaged whatever its CRC, so decoding stops there: a full
    // disk under a size that says gigabytes must not keep the run decoding them for nothing.
    while (extraction.remaining != 0 && !write_failed) {
        std::uint32_t n = decode_next_chunk();
        if (n == 0) break;
        write_failed = !write_chunk_and_crc(target, n, decoder_buffers.window);
        show_progress(extraction.original_size - extraction.remaining, extraction.progress_total);
    }
    dos_close(target);
    return ExtractResult{extraction.crc.value, write_failed,
                         extraction.original_size - extraction.remaining};
}

std::uint16_t decode_entry(DosHandle payload, std::uint32_t compressed_size, ChunkSink sink,
                           void* context, std::uint32_t* decoded_size) {
    if (decoded_size != nullptr) *decoded_size = 0;
    if (!prepare_extraction()) return 0;
    begin_entry(payload, compressed_size);
    while (extraction.remaining != 0) {
        std::uint32_t n = decode_next_chunk();
        if (n == 0) break;
        crc16_add(&extraction.crc, decoder_buffers.window, n);
        if (sink != nullptr && !sink(context, decoder_buffers.window, n)) break;
    }
    if (decoded_size != nullptr) *decoded_size = extraction.original_size - extraction.remaining;
    return extraction.crc.value;
}
