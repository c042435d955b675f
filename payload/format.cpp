#include "payload/format.h"

#include <cstdlib>
#include <cstring>

#include "payload/little_endian.h"

// Fifth byte 0x02: this copy never matches where it lies in the stub's own image.
unsigned char payload_marker[6] = {0x01, 'V', 'T', 'Q', 0x02, 0x00};

void decode_entry_header(const unsigned char bytes[entry_header_bytes], EntryHeader* out) {
    std::memcpy(out->name, bytes, entry_name_bytes);
    out->name[entry_name_bytes] = 0;
    out->time = get_u16(bytes + 13);
    out->date = get_u16(bytes + 15);
    out->original_size = get_u32(bytes + 17);
    out->compressed_size = get_u32(bytes + 21);
    out->crc = get_u16(bytes + 25);
    out->mode = get_u16(bytes + 27);
    out->flags = bytes[29];
    out->depth = bytes[30];
    out->long_name_bytes = bytes[31];
    std::uint8_t reserved = 0;
    for (int i = 0; i < entry_reserved_bytes; ++i) reserved |= bytes[entry_reserved_at + i];
    out->reserved = reserved;
}

void encode_entry_header(const EntryHeader& header, unsigned char bytes[entry_header_bytes]) {
    std::memset(bytes, 0, entry_header_bytes);
    std::size_t n = strnlen(header.name, entry_name_bytes - 1);
    std::memcpy(bytes, header.name, n);
    put_u16(bytes + 13, header.time);
    put_u16(bytes + 15, header.date);
    put_u32(bytes + 17, header.original_size);
    put_u32(bytes + 21, header.compressed_size);
    put_u16(bytes + 25, header.crc);
    put_u16(bytes + 27, header.mode);
    bytes[29] = header.flags;
    bytes[30] = header.depth;
    bytes[31] = header.long_name_bytes;
}

std::uint16_t read_entry_count(DosHandle file) {
    // These zeros are the answer for a file under two bytes or a failed seek.
    unsigned char bytes[2] = {0, 0};
    std::int64_t length = dos_file_length(file);
    if (length >= 2 && dos_seek(file, length - 2, DosSeek::from_start) >= 0)
        dos_read(file, bytes, 2);
    return get_u16(bytes);
}

std::uint16_t read_entry_count(const char* program_path) {
    DosHandle file = dos_open_read(program_path);
    if (file == dos_no_handle) return 0;
    std::uint16_t count = read_entry_count(file);
    dos_close(file);
    return count;
}

std::uint32_t find_marker(const unsigned char* marker, const unsigned char* buffer,
                          std::uint32_t count) {
    if (count < payload_marker_bytes) return 0;
    // The last start tried is count - 5: with 40000 bytes, 39995, so memcmp stays inside the
    // buffer.
    for (std::uint32_t i = 0; i + payload_marker_bytes <= count; ++i) {
        if (buffer[i] != marker[0]) continue;
        if (std::memcmp(buffer + i, marker, payload_marker_bytes) == 0) return i;
    }
    return 0;
}

PayloadLocation locate_payload(const char* program_path) {
    PayloadLocation where = {dos_no_handle, 0, false};
    DosHandle file = dos_open_read(program_path);
    if (file == dos_no_handle) return where;
    // The search buffer lives only for the search. On a 16-bit machine (the DOS stub, whose one
    // data segment has room for the decoder's buffers that follow it in the heap, and no more)
    // it holds half of the bytes searched, and a marker's more; the second half is read from
    // one byte before it, so that a marker found at the buffer's start (0, "none") was the
    // first half's. Elsewhere one reading takes it all.
    constexpr std::uint32_t pieces = sizeof(void*) < 8 ? 2 : 1;
    constexpr std::uint32_t half = payload_search_bytes / pieces;
    auto* buffer = static_cast<unsigned char*>(std::malloc(half + payload_marker_bytes));
    if (!buffer) {
        where.out_of_memory = true;
        dos_close(file);
        return where;
    }
    payload_marker[4] = 0x01;
    std::uint32_t offset = 0;
    for (std::uint32_t from = 0; from < payload_search_bytes && offset == 0; from += half) {
        std::uint32_t at = from ? from - 1 : 0, want = payload_search_bytes - at;
        if (want > half + payload_marker_bytes) want = half + payload_marker_bytes;
        if (dos_seek(file, at, DosSeek::from_start) < 0) break;
        std::int32_t got = dos_read(file, buffer, want);
        std::uint32_t found = got > 0 ? find_marker(payload_marker, buffer, std::uint32_t(got)) : 0;
        if (found) offset = at + found;
    }
    std::free(buffer);
    if (offset == 0) {
        dos_close(file);
        return where;
    }
    where.file = file;
    where.offset = offset;
    return where;
}
