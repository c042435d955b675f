// CRC-16/ARC: reflected polynomial 0xA001, initial value 0, no final inversion, bytes in file
// order. The check value of "123456789" is 0xBB3D.
//
// Crc16 is the 256-entry table, its seven slices and a 16-bit accumulator. The table is the
// classic one (entry i: the byte i shifted out through the polynomial), and folding one byte is
// crc = table[(crc ^ byte) & 0xFF] ^ (crc >> 8). Slice k holds the same for a byte followed by
// k zero bytes, so eight bytes fold with eight independent lookups instead of a chain of eight
// dependent ones: still one lookup per byte, the same CRC, several times the speed.
//
// The stub keeps the table among the DecoderBuffers and the slices just after them (both filled
// by prepare_extraction); the companion tool and the tests use crc16_update, whose tables are
// built at compile time and cost the stub nothing, since it never calls it.
#pragma once

#include <cstddef>
#include <cstdint>

constexpr std::uint16_t crc16_polynomial = 0xA001;
constexpr int crc16_slices = 7;

struct Crc16 {
    const std::uint16_t* table;  // 256 entries
    const std::uint16_t* slices; // 7 x 256 entries: a byte then 1 to 7 zero bytes
    std::uint16_t value;         // 0 at the start of an entry
};

constexpr std::uint16_t crc16_table_entry(unsigned i) {
    unsigned r = i;
    for (int bit = 0; bit < 8; ++bit) r = (r & 1) ? (r >> 1) ^ crc16_polynomial : r >> 1;
    return std::uint16_t(r);
}

constexpr void crc16_fill_table(std::uint16_t* table) {
    for (unsigned i = 0; i < 256; ++i) table[i] = crc16_table_entry(i);
}
// From a filled table. The stub's run fills its tables with these, the constant ones below are
// made by them at compile time.
constexpr void crc16_fill_slices(const std::uint16_t* table, std::uint16_t* slices) {
    for (unsigned i = 0; i < 256; ++i) {
        std::uint16_t previous = table[i];
        for (int k = 0; k < crc16_slices; ++k) {
            previous = std::uint16_t((previous >> 8) ^ table[previous & 0xFF]);
            slices[k * 256 + i] = previous;
        }
    }
}

// The fold as defined, one byte at a time.
inline std::uint16_t crc16_fold_bytes(const std::uint16_t* table, std::uint16_t crc,
                                      const std::uint8_t* bytes, std::size_t n) {
    for (std::size_t i = 0; i < n; ++i) crc = table[(crc ^ bytes[i]) & 0xFF] ^ (crc >> 8);
    return crc;
}

// The same result, eight bytes at a time.
inline std::uint16_t crc16_fold(const std::uint16_t* table, const std::uint16_t* slices,
                                std::uint16_t crc, const std::uint8_t* bytes, std::size_t n) {
    // Slice k (a byte then k zero bytes) starts at slices + (k - 1) * 256.
    for (; n >= 8; n -= 8, bytes += 8) {
        unsigned low = (crc ^ bytes[0]) & 0xFF;
        unsigned high = ((crc >> 8) ^ bytes[1]) & 0xFF;
        crc = slices[6 * 256 + low] ^ slices[5 * 256 + high] ^ slices[4 * 256 + bytes[2]] ^
              slices[3 * 256 + bytes[3]] ^ slices[2 * 256 + bytes[4]] ^ slices[1 * 256 + bytes[5]] ^
              slices[bytes[6]] ^ table[bytes[7]];
    }
    return crc16_fold_bytes(table, crc, bytes, n);
}

// A build short of data memory defines SFX_CRC16_NO_SLICES (the DOS stub, whose data, heap and
// stack share 64 KB): the extraction then never allocates the slices and folds with the table
// alone, one byte at a time, to the same CRC.
#ifdef SFX_CRC16_NO_SLICES
constexpr bool crc16_slices_used = false;
#else
constexpr bool crc16_slices_used = true;
#endif

inline void crc16_add(Crc16* crc, const std::uint8_t* bytes, std::size_t n) {
    if constexpr (crc16_slices_used)
        crc->value = crc16_fold(crc->table, crc->slices, crc->value, bytes, n);
    else
        crc->value = crc16_fold_bytes(crc->table, crc->value, bytes, n);
}

struct Crc16Tables {
    std::uint16_t table[256];
    std::uint16_t slices[crc16_slices * 256];
};

constexpr Crc16Tables make_crc16_tables() {
    Crc16Tables t{};
    crc16_fill_table(t.table);
    crc16_fill_slices(t.table, t.slices);
    return t;
}

inline constexpr Crc16Tables crc16_constant_tables = make_crc16_tables();
static_assert(crc16_constant_tables.table[1] == 0xC0C1 &&
              crc16_constant_tables.table[128] == 0xA001);

// Folds n bytes into crc; standalone, for the tool and the tests. Start from 0.
inline std::uint16_t crc16_update(std::uint16_t crc, const std::uint8_t* bytes, std::size_t n) {
    return crc16_fold(crc16_constant_tables.table, crc16_constant_tables.slices, crc, bytes, n);
}
