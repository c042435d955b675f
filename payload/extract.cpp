#include "payload/extract.h"

#include <cstdlib>
#include <cstring>

#include "decode/bit_input.h"
#include "decode/block_decoder.h"
#include "decode/decoder_buffers.h"
#include "payload/crc16.h"
#include "payload/format.h"
#include "payload/little_endian.h"

Decoder run_decoder;

namespace {

// What a stream can still give once its input is spent (most_after_input). The budget is the
// compressed size, four bytes more than the stream, and the bit window runs at most 24 bits
// ahead of the decoder; so by then the decoder is at (or, when the source's two count bytes
// stood in for the rest of the budget, within a byte of) the stream's last bit. A sound stream
// can only finish the block under way, which needs no more bits when its codes have none: at
// most all its codes at the longest match each, counted from the end of the chunk that spent
// the input. Anything beyond that is decoded from the fixed bytes behind the stream: the size
// copy says more than the stream holds, and decoding on would only write filler up to it (a
// flipped top bit says 2 GiB, past any free-space check).
static_assert(most_after_input == 65536u * 256u + 8192u);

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

} // namespace

bool prepare_decoder(Decoder* decoder) {
    DecoderBuffers& b = decoder->buffers;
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

void release_decoder(Decoder* decoder) {
    // The block starts with the input buffer.
    if (decoder->buffers.literal_table != nullptr) std::free(decoder->buffers.input_buffer);
    decoder->buffers = DecoderBuffers{};
}

bool prepare_extraction() {
    return prepare_decoder(&run_decoder);
}

// Binds the bit input, reads the block's four-byte original size from the source (missing
// bytes count as 0) and starts the decoder, whose priming makes the first fill right after it.
// Then chunk by chunk until the size copy (or most, when less) is decoded, the sink refuses a chunk
// or the stream has run out (see most_after_input; that last chunk does not count as decoded).
EntryDecoded decode_entry(Decoder* decoder, ByteSource source, std::uint32_t compressed_size,
                          ChunkSink sink, void* context, std::uint32_t most) {
    if (!prepare_decoder(decoder)) return EntryDecoded{0, 0, 0, 0};
    Decoder* d = decoder;
    reset_input(&d->input, source, compressed_size, d->buffers.input_buffer);
    std::uint8_t size[entry_size_field_bytes] = {};
    const std::uint8_t* at = size;
    std::int32_t got = source.read(source.context, size, entry_size_field_bytes, &at);
    if (got > 0 && at != size) std::memcpy(size, at, std::uint32_t(got));
    const std::uint32_t original_size = get_u32(size);
    const std::uint32_t bound = original_size < most ? original_size : most;
    std::uint32_t remaining = bound;
    std::uint32_t after_input = 0;
    Crc16 crc{d->buffers.crc_table, d->buffers.crc_slices, 0};
    start_entry_decoding(d);
    while (remaining != 0) {
        std::uint32_t n = remaining < lh5::window_size ? remaining : lh5::window_size;
        std::uint8_t* window = d->buffers.window;
        decode_chunk(d, n, window);
        if (input_spent(&d->input)) {
            if (after_input + n > most_after_input) break;
            after_input += n;
        }
        remaining -= n;
        crc16_add(&crc, window, n);
        if (sink != nullptr && !sink(context, window, n)) break;
    }
    return EntryDecoded{crc.value, bound - remaining, after_input, original_size};
}
