// Test-side writer of plain .lzh archives (header level 0), so that the encoder's streams can be
// handed to independent LZH archivers. The layout is the format's public one:
//   u8 header size (bytes from offset 2 to the end of the header), u8 sum of those bytes,
//   "-lh5-", u32 compressed size, u32 original size, u16 DOS time, u16 DOS date,
//   u8 attribute 0x20, u8 level 0, u8 name length, name, u16 CRC-16 of the original;
// then the stream; a zero byte ends the archive.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "tests/support/payload_builder.h"

struct LzhMember {
    std::string name;
    Bytes original;
    Bytes stream;
};

inline void lzh_put_le(Bytes& out, std::uint32_t v, int bytes) {
    for (int i = 0; i < bytes; ++i) out.push_back(std::uint8_t(v >> (8 * i)));
}

inline Bytes lzh_archive(const std::vector<LzhMember>& members) {
    Bytes out;
    for (const LzhMember& m : members) {
        Bytes h;
        for (char c : std::string("-lh5-")) h.push_back(std::uint8_t(c));
        lzh_put_le(h, std::uint32_t(m.stream.size()), 4);
        lzh_put_le(h, std::uint32_t(m.original.size()), 4);
        lzh_put_le(h, 0x4BD5, 2); // 09:30:42
        lzh_put_le(h, 0x52CF, 2); // 2021-06-15
        h.push_back(0x20);
        h.push_back(0);
        h.push_back(std::uint8_t(m.name.size()));
        for (char c : m.name) h.push_back(std::uint8_t(c));
        lzh_put_le(h, reference_crc16(m.original), 2);
        std::uint8_t sum = 0;
        for (std::uint8_t b : h) sum = std::uint8_t(sum + b);
        out.push_back(std::uint8_t(h.size()));
        out.push_back(sum);
        out.insert(out.end(), h.begin(), h.end());
        out.insert(out.end(), m.stream.begin(), m.stream.end());
    }
    out.push_back(0);
    return out;
}
