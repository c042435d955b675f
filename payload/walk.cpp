#include "payload/walk.h"

#include "payload/little_endian.h"

namespace {

constexpr std::uint64_t count_bytes = 2; // the u16 entry count that ends the file

} // namespace

bool read_payload_handle(void* source, std::uint64_t at, std::uint8_t* out, std::uint32_t n) {
    DosHandle file = *static_cast<DosHandle*>(source);
    return dos_seek(file, std::int64_t(at), DosSeek::from_start) >= 0 &&
           dos_read(file, out, n) == std::int32_t(n);
}

void walk_start(PayloadWalk* walk, PayloadRead read, void* source, std::int64_t file_length,
                std::uint64_t first_header) {
    *walk = PayloadWalk{};
    walk->read = read;
    walk->source = source;
    std::uint64_t length = file_length < 0 ? 0 : std::uint64_t(file_length);
    walk->length = length;
    walk->first_header = walk->next_header = first_header;
    walk->slack = walk_run_slack;
    if (length > payload_most_bytes) {
        walk->fault = WalkFault::too_large;
        return;
    }
    std::uint8_t trailer[count_bytes] = {0, 0};
    if (length >= count_bytes) read(source, length - count_bytes, trailer, count_bytes);
    walk->trailer = get_u16(trailer);
}

bool walk_next(PayloadWalk* walk) {
    if (walk->fault != WalkFault::none) return false;
    std::uint64_t at = walk->next_header;
    if (walk->length == at + count_bytes) return false; // the sound end
    std::uint8_t bytes[entry_header_bytes];
    if (walk->length < at + entry_header_bytes + count_bytes) {
        walk->fault = WalkFault::cut_short;
        return false;
    }
    if (!walk->read(walk->source, at, bytes, entry_header_bytes)) {
        walk->fault = WalkFault::unreadable;
        return false;
    }
    decode_entry_header(bytes, &walk->header);
    ++walk->count;
    walk->data_at = at + entry_header_bytes;
    walk->next_header = walk->data_at + walk->header.compressed_size;
    if (walk->header.compressed_size < entry_size_field_bytes ||
        walk->next_header + count_bytes > walk->length) {
        walk->fault = WalkFault::block_cut;
        return false;
    }
    return true;
}

bool walk_count_exceeds(const PayloadWalk* walk) {
    return walk->trailer > walk->count;
}

std::uint32_t walk_decode_bound(const PayloadWalk* walk) {
    std::uint32_t size = walk->header.original_size;
    return size + walk->slack < size ? 0xFFFFFFFF : size + walk->slack;
}

void walk_take_slack(PayloadWalk* walk, std::uint32_t decoded) {
    std::uint32_t size = walk->header.original_size;
    if (decoded <= size) return;
    std::uint32_t over = decoded - size;
    walk->slack = over < walk->slack ? walk->slack - over : 0;
}
