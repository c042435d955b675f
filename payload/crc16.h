// CRC-16/ARC: reflected polynomial 0xA001, initial value 0, no final inversion, bytes in file
// order, one table lookup per byte. The check value of "123456789" is 0xBB3D.
//
// Crc16 is the 256-entry table and a 16-bit accumulator. The stub keeps its table among the
// DecoderBuffers (filled by prepare_extraction); the companion tool uses crc16_update, whose
// table is built at compile time and so costs the stub nothing unless it calls it.
#pragma once

#include <cstddef>
#include <cstdint>

constexpr std::uint16_t crc16_polynomial = 0xA001;

struct Crc16 {
    const std::uint16_t* table; // 256 entries
    std::uint16_t value;        // 0 at the start of an entry
};

// Entry i: i shifted out bit by bit through the reflected polynomial.
constexpr std::uint16_t crc16_table_entry(unsigned i) {
    unsigned r = i;
    for (int bit = 0; bit < 8; ++bit) r = (r & 1) ? (r >> 1) ^ crc16_polynomial : r >> 1;
    return std::uint16_t(r);
}

void crc16_fill_table(std::uint16_t* table);

inline std::uint16_t crc16_fold(const std::uint16_t* table, std::uint16_t crc,
                                const std::uint8_t* bytes, std::size_t n) {
    for (std::size_t i = 0; i < n; ++i) crc = table[(crc ^ bytes[i]) & 0xFF] ^ (crc >> 8);
    return crc;
}

inline void crc16_add(Crc16* crc, const std::uint8_t* bytes, std::size_t n) {
    crc->value = crc16_fold(crc->table, crc->value, bytes, n);
}

struct Crc16Table {
    std::uint16_t entries[256];
};

constexpr Crc16Table make_crc16_table() {
    Crc16Table t{};
    for (unsigned i = 0; i < 256; ++i) t.entries[i] = crc16_table_entry(i);
    return t;
}

inline constexpr Crc16Table crc16_constant_table = make_crc16_table();
static_assert(crc16_constant_table.entries[1] == 0xC0C1 &&
              crc16_constant_table.entries[128] == 0xA001);

// Folds n bytes into crc; standalone, for the tool and the tests. Start from 0.
inline std::uint16_t crc16_update(std::uint16_t crc, const std::uint8_t* bytes, std::size_t n) {
    return crc16_fold(crc16_constant_table.entries, crc, bytes, n);
}
