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
    const EntryHeader& h = walk->header;
    bool folder = h.flags & entry_flag_folder;
    std::uint32_t least = folder ? 0 : h.long_name_bytes + entry_size_field_bytes;
    if (h.compressed_size < least || walk->next_header + count_bytes > walk->length) {
        walk->fault = WalkFault::block_cut;
        return false;
    }
    // A folder's block too short for its long name is damage the place tells.
    std::uint32_t name = h.compressed_size >= h.long_name_bytes ? h.long_name_bytes : 0;
    if (name && !walk->read(walk->source, walk->data_at,
                            reinterpret_cast<std::uint8_t*>(walk->long_name), name)) {
        walk->fault = WalkFault::unreadable;
        return false;
    }
    walk->long_name[name] = 0;
    walk->data_at += name;
    walk->place = folder_stack_place(&walk->folders, h, walk->long_name);
    return true;
}

void walk_keep_long_paths(PayloadWalk* walk, char* buffer) {
    walk->folders.long_path = buffer;
}

bool walk_dos_path(const PayloadWalk* walk, char* out, std::uint32_t out_bytes) {
    return folder_stack_dos_path(&walk->folders, walk->header, out, out_bytes);
}

bool walk_long_path(const PayloadWalk* walk, char* out, std::uint32_t out_bytes) {
    return folder_stack_long_path(&walk->folders, walk->header, walk->long_name, out, out_bytes);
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

std::uint64_t walk_space_needed(const PayloadWalk* from, std::uint32_t unit) {
    static PayloadWalk walk; // beside the run's own: its folder stack is too big for DOS's stack
    walk_start(&walk, from->read, from->source, std::int64_t(from->length), from->first_header);
    if (unit == 0) unit = 1;
    std::uint64_t total = 0;
    while (walk_next(&walk)) {
        bool folder = walk.header.flags & entry_flag_folder;
        std::uint64_t units =
            folder ? 1 : (std::uint64_t(walk.header.original_size) + unit - 1) / unit;
        total += units * unit;
    }
    return total;
}
