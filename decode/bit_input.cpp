#include "decode/bit_input.h"

#include <cstring>

#include "decode/decoder_form.h"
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

namespace {
inline BitWord load_big_endian(const std::uint8_t* p) {
#if defined(__GNUC__) && defined(__BYTE_ORDER__) && __BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__
    BitWord word;
    std::memcpy(&word, p, sizeof word);
    if constexpr (sizeof word == 8) {
        return BitWord(__builtin_bswap64(std::uint64_t(word)));
    } else {
        return BitWord(__builtin_bswap32(std::uint32_t(word)));
    }
#else
    BitWord word = 0;
    for (std::uint32_t i = 0; i < word_bytes; ++i) word = BitWord(word << 8 | p[i]);
    return word;
#endif
}
} // namespace

void top_up_input(BitInput* in) {
    // A word at a time where this is the bulk of the decoding's reads; in the static stub's form
    // the chunk loop's wide part takes the bulk, and this only its edges and the block headers.
    if (SFX_DECODER_FORM != SFX_DECODER_FAST &&
        std::uint32_t(in->fill - in->position) >= word_bytes && in->budget >= word_bytes) {
        // count is below 16 here or, from the chunk loop's other callers, below word_bits:
        // at least one whole byte fits.
        BitWord word = load_big_endian(in->bytes + in->position);
        const int take = (word_bits - in->count) >> 3;
        word &= ~BitWord(0) << (word_bits - 8 * take);
        in->bits |= word >> in->count;
        in->position = std::uint16_t(in->position + take);
        in->budget -= std::uint32_t(take);
        in->count += 8 * take;
        return;
    }
    while (in->count < 16) {
        std::uint8_t byte = 0;
        if (in->budget != 0) {
            --in->budget;
            byte = fetch_input_byte(in);
        }
        in->bits |= BitWord(byte) << (word_bits - 8 - in->count);
        in->count += 8;
    }
}

void settle_input(BitInput* in) {
    const int ahead = (in->count - 16) >> 3;
    in->position = std::uint16_t(in->position - ahead);
    in->budget += std::uint32_t(ahead);
    in->count -= 8 * ahead;
    in->bits &= ~(~BitWord(0) >> in->count);
}
