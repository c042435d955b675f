// Running the decoder over bytes in a test: the stream goes to a temporary host file, which the
// bit input reads through the platform double like any payload file.
#pragma once

#include <cstdint>
#include <cstdlib>
#include <random>
#include <string>
#include <vector>

#include "decode/bit_input.h"
#include "decode/block_decoder.h"
#include "decode/decoder_buffers.h"
#include "payload/extract.h"
#include "tests/decode/lh5_test_writer.h"
#include "tests/support/test_support.h"

namespace lh5test {

// The seed of a seeded test: SFX_TEST_SEED when set (to replay a failure), else a fresh one.
// Tests print it with SCOPED_TRACE.
inline unsigned test_seed() {
    if (const char* fixed = std::getenv("SFX_TEST_SEED"))
        return unsigned(std::strtoul(fixed, nullptr, 10));
    return std::random_device{}();
}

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
    reset_input(&run_decoder.input, ByteSource{read_file, &file.handle},
                budget < 0 ? std::uint32_t(stream.size()) : std::uint32_t(budget),
                run_decoder.buffers.input_buffer);
    start_entry_decoding(&run_decoder);
    std::vector<std::uint8_t> out;
    for (std::uint32_t done = 0; done < size;) {
        std::uint32_t n = std::min<std::uint32_t>(lh5::window_size, size - done);
        decode_chunk(&run_decoder, n, run_decoder.buffers.window);
        out.insert(out.end(), run_decoder.buffers.window, run_decoder.buffers.window + n);
        done += n;
    }
    return out;
}

} // namespace lh5test
