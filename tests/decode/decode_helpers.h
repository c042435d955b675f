// Running the decoder over bytes in a test: the stream goes to a temporary host file, which the
// bit input reads through the platform double like any payload file.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "decode/bit_input.h"
#include "decode/block_decoder.h"
#include "decode/decoder_buffers.h"
#include "payload/extract.h"
#include "tests/decode/lh5_test_writer.h"
#include "tests/support/test_support.h"

namespace lh5test {

// An open host file holding bytes, closed and removed at the end of the test.
struct StreamFile {
    TempDir dir;
    DosHandle handle = dos_no_handle;
    explicit StreamFile(const std::vector<std::uint8_t>& bytes) {
        std::string path = dir / "stream.bin";
        write_host_file(path, std::string(bytes.begin(), bytes.end()));
        handle = dos_open_read(path.c_str());
        EXPECT_NE(handle, dos_no_handle);
    }
    ~StreamFile() {
        if (handle != dos_no_handle) dos_close(handle);
    }
};

// Decodes a raw stream chunk by chunk as the extraction asks: 8192 bytes a chunk, the last one
// shorter. The budget is the stream's size unless given.
inline std::vector<std::uint8_t> decode_raw(const std::vector<std::uint8_t>& stream,
                                            std::uint32_t size, std::int64_t budget = -1) {
    EXPECT_TRUE(prepare_extraction());
    StreamFile file(stream);
    reset_input(file.handle, budget < 0 ? std::uint32_t(stream.size()) : std::uint32_t(budget),
                decoder_buffers.input_buffer);
    start_entry_decoding();
    std::vector<std::uint8_t> out;
    for (std::uint32_t done = 0; done < size;) {
        std::uint32_t n = std::min<std::uint32_t>(lh5::window_size, size - done);
        decode_chunk(n, decoder_buffers.window);
        out.insert(out.end(), decoder_buffers.window, decoder_buffers.window + n);
        done += n;
    }
    return out;
}

} // namespace lh5test
