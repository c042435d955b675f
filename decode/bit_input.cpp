#include "decode/bit_input.h"

#include "decode/lh5_constants.h"

BitInput bit_input;

namespace {
// Position and fill of a buffer spent by a full fill: not below 16000, so the next byte fills.
constexpr std::uint16_t spent_marker = 2 * lh5::input_buffer_bytes;
static_assert(spent_marker >= lh5::input_buffer_bytes && spent_marker <= UINT16_MAX);
} // namespace

void reset_input(DosHandle file, std::uint32_t compressed_size, std::uint8_t* buffer) {
    bit_input.file = file;
    bit_input.buffer = buffer;
    bit_input.budget = compressed_size;
    bit_input.refill_allowance = compressed_size;
    bit_input.fill = spent_marker;
    bit_input.position = spent_marker;
}

void prime_bits() {
    bit_input.bit_window = 0;
    bit_input.last_byte = 0;
    bit_input.spare_bits = 0;
    consume_bits(16);
}

std::uint8_t refill_input() {
    BitInput& in = bit_input;
    // A fill shorter than the buffer ended the input.
    if (in.fill < lh5::input_buffer_bytes) return 0xFF;
    std::uint32_t request = in.refill_allowance < lh5::input_buffer_bytes ? in.refill_allowance
                                                                          : lh5::input_buffer_bytes;
    std::int32_t got = dos_read(in.file, in.buffer, request);
    // A failed read is a fill that delivered nothing: the input ends here, and no byte outside
    // what the read really delivered is ever handed out.
    if (got < 0) got = 0;
    if (std::uint32_t(got) > request) got = std::int32_t(request);
    in.fill = std::uint16_t(got);
    in.refill_allowance -= request;
    in.position = 0;
    if (got == 0) return 0xFF;
    return in.buffer[in.position++];
}
