#include "decode/bit_input.h"

#include "decode/lh5_constants.h"

namespace {
// Position and fill of a buffer spent by a full fill: not below 16000, so the next byte fills.
constexpr std::uint16_t spent_marker = 2 * lh5::input_buffer_bytes;
static_assert(spent_marker >= lh5::input_buffer_bytes && spent_marker <= UINT16_MAX);
} // namespace

std::int32_t read_span(void* span, std::uint8_t*, std::uint32_t most, const std::uint8_t** bytes) {
    auto* s = static_cast<ByteSpan*>(span);
    std::uint32_t n = s->size < most ? s->size : most;
    *bytes = s->at;
    s->at += n;
    s->size -= n;
    return std::int32_t(n);
}

std::int32_t read_file(void* file, std::uint8_t* buffer, std::uint32_t most, const std::uint8_t**) {
    return dos_read(*static_cast<DosHandle*>(file), buffer, most);
}

void reset_input(BitInput* in, ByteSource source, std::uint32_t compressed_size,
                 std::uint8_t* buffer) {
    in->source = source;
    in->buffer = buffer;
    in->bytes = buffer;
    in->budget = compressed_size;
    in->refill_allowance = compressed_size;
    in->fill = spent_marker;
    in->position = spent_marker;
}

std::uint8_t refill_input(BitInput* in) {
    // A fill shorter than the buffer ended the input.
    if (in->fill < lh5::input_buffer_bytes) return 0xFF;
    std::uint32_t request = in->refill_allowance < lh5::input_buffer_bytes
                                ? in->refill_allowance
                                : lh5::input_buffer_bytes;
    in->bytes = in->buffer;
    std::int32_t got = in->source.read(in->source.context, in->buffer, request, &in->bytes);
    // A failed read is a fill that delivered nothing: the input ends here, and no byte outside
    // what the read really delivered is ever handed out.
    if (got < 0) got = 0;
    if (std::uint32_t(got) > request) got = std::int32_t(request);
    in->fill = std::uint16_t(got);
    in->refill_allowance -= request;
    in->position = 0;
    if (got == 0) return 0xFF;
    return in->bytes[in->position++];
}
