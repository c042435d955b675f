// Fuzz target: the decoder over arbitrary streams and sizes.
//
// Input: a u32 (little-endian) whose low 16 bits are the entry's original size, its top byte
// the budget's overhang past the stream (0..255 bytes, read as the 0xFF tail); then the stream.
// Checks, on every input:
//   - every decode_chunk returns and writes exactly window[0 .. count - 1];
//   - the reader never reads past the budget from the file;
//   - decode_chunk is indistinguishable from the step-by-step form: the same bytes, the same
//     BitInput state and file position after every chunk;
// and AddressSanitizer sees every buffer, each allocated on its own.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <unistd.h>

#include "decode/bit_input.h"
#include "decode/block_decoder.h"
#include "decode/decoder_buffers.h"
#include "fuzz/decode_reference.h"
#include "fuzz/fuzz_check.h"
#include "payload/extract.h"

namespace {

constexpr std::uint32_t max_size = (1u << 16) - 1;

// The stream goes to one temporary file, rewritten for every input.
const char* stream_path() {
    static char path[64] = "";
    if (path[0] == 0) {
        std::snprintf(path, sizeof path, "/tmp/sfx_fuzz_decode_%d", int(getpid()));
    }
    return path;
}

struct Snapshot {
    BitInput input;
    BlockDecoder decoder;
    std::int64_t file_position;
};

Snapshot take_snapshot(DosHandle file) {
    return Snapshot{run_decoder.input, run_decoder.block, dos_seek(file, 0, DosSeek::from_current)};
}

bool same_state(const Snapshot& a, const Snapshot& b) {
    return a.input.bits == b.input.bits && a.input.count == b.input.count &&
           a.input.budget == b.input.budget && a.input.position == b.input.position &&
           a.input.fill == b.input.fill && a.input.refill_allowance == b.input.refill_allowance &&
           a.decoder.block_codes_left == b.decoder.block_codes_left &&
           a.decoder.copy_left == b.decoder.copy_left &&
           // The copy source means something only while a match is under way; the next match
           // sets it afresh.
           (a.decoder.copy_left == 0 || a.decoder.copy_source == b.decoder.copy_source) &&
           a.file_position == b.file_position;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 4) return 0;
    static bool ready = prepare_extraction();
    FUZZ_CHECK(ready);
    std::uint32_t head = std::uint32_t(data[0]) | std::uint32_t(data[1]) << 8 |
                         std::uint32_t(data[2]) << 16 | std::uint32_t(data[3]) << 24;
    const std::uint32_t original_size = head & max_size;
    const std::uint32_t budget = std::uint32_t(size - 4) + (head >> 24);

    std::FILE* out = std::fopen(stream_path(), "wb");
    FUZZ_CHECK(out != nullptr);
    FUZZ_CHECK(std::fwrite(data + 4, 1, size - 4, out) == size - 4);
    std::fclose(out);

    // Pass 1, the chunk loop: every chunk's bytes and the state after it are kept.
    static std::uint8_t output[max_size];
    static Snapshot states[max_size / lh5::window_size + 1];
    static std::uint8_t before[lh5::window_size];
    std::uint8_t* window = run_decoder.buffers.window;
    std::memset(window, 0, lh5::window_size);
    run_decoder.block.copy_source = 0;
    DosHandle file = dos_open_read(stream_path());
    FUZZ_CHECK(file != dos_no_handle);
    reset_input(&run_decoder.input, ByteSource{read_file, &file}, budget,
                run_decoder.buffers.input_buffer);
    start_entry_decoding(&run_decoder);
    int chunks = 0;
    for (std::uint32_t done = 0; done < original_size; ++chunks) {
        std::uint32_t n =
            original_size - done < lh5::window_size ? original_size - done : lh5::window_size;
        std::memcpy(before, window, lh5::window_size);
        decode_chunk(&run_decoder, n, window);
        FUZZ_CHECK(std::memcmp(window + n, before + n, lh5::window_size - n) == 0);
        states[chunks] = take_snapshot(file);
        FUZZ_CHECK(states[chunks].file_position <= std::int64_t(budget));
        std::memcpy(output + done, window, n);
        done += n;
    }
    dos_close(file);

    // Pass 2, step by step from the same start, compared chunk by chunk.
    std::memset(window, 0, lh5::window_size);
    run_decoder.block.copy_source = 0;
    file = dos_open_read(stream_path());
    FUZZ_CHECK(file != dos_no_handle);
    reset_input(&run_decoder.input, ByteSource{read_file, &file}, budget,
                run_decoder.buffers.input_buffer);
    start_entry_decoding(&run_decoder);
    chunks = 0;
    for (std::uint32_t done = 0; done < original_size; ++chunks) {
        std::uint32_t n =
            original_size - done < lh5::window_size ? original_size - done : lh5::window_size;
        step_by_step_chunk(n, window);
        FUZZ_CHECK(std::memcmp(output + done, window, n) == 0);
        Snapshot reference = take_snapshot(file);
        FUZZ_CHECK(same_state(reference, states[chunks]));
        done += n;
    }
    dos_close(file);
    return 0;
}
