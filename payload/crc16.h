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

#include "decode/decoder_form.h"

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

// In the fast forms (decode/decoder_form.h: the static stub and the tool), on x86-64, long runs
// fold with carry-less multiplies where the processor has them: 16 bytes a step, four steps in
// flight, several times the speed of the eight-byte fold, which is what checking a large entry
// spends much of its time on (a sixth of the installer's decoding time).
//
// The CRC of a run is its bits as a polynomial M times x^16, mod P = x^16 + x^15 + x^2 + 1
// (0xA001 reflected back). Any 16 bytes X followed by k more bytes can be replaced by a
// polynomial congruent to X * x^(8k) mod P without changing the CRC, so a block held in a
// register is moved forward over the next blocks: its first 64 bits H and last 64 bits L
// become H * (x^(d+64) mod P) + L * (x^d mod P) for a distance of d bits, each product at most
// 81 bits and so again one block. The register holds the bytes as loaded, least significant
// bit first, which is the reflected order of the coefficients; a carry-less multiply of two
// reflected operands yields the reflected product times x, hence the constants one power
// lower. The one block left at the end goes through the table.
#if defined(__x86_64__) && SFX_DECODER_FORM != SFX_DECODER_SMALL &&                                \
    (defined(__GNUC__) || defined(__clang__))
#define SFX_CRC16_CARRYLESS 1
#endif

#ifdef SFX_CRC16_CARRYLESS
#include <cpuid.h>

// Asked of the processor once (cpuid, which needs no library: the static stub has none that
// would): whether it multiplies without carries.
inline bool crc16_carryless_available() {
    static const bool available = [] {
        unsigned a, b, c, d;
        return __get_cpuid(1, &a, &b, &c, &d) != 0 && (c & bit_PCLMUL) != 0;
    }();
    return available;
}
// x^k mod P, coefficient of x^j at bit j.
constexpr std::uint32_t crc16_power_mod(int k) {
    std::uint32_t r = 1;
    for (int i = 0; i < k; ++i) {
        r <<= 1;
        if (r & 0x10000) r ^= 0x18005;
    }
    return r;
}

// A remainder as a reflected 64-bit operand: coefficient of x^j at bit 63 - j.
constexpr std::uint64_t crc16_reflected(std::uint32_t remainder) {
    std::uint64_t r = 0;
    for (int j = 0; j < 16; ++j)
        if (remainder >> j & 1) r |= std::uint64_t(1) << (63 - j);
    return r;
}

typedef long long Crc16Lanes __attribute__((vector_size(16)));

[[gnu::target("sse2")]] inline Crc16Lanes crc16_load_block(const std::uint8_t* p) {
    Crc16Lanes v;
    __builtin_memcpy(&v, p, 16);
    return v;
}

// Two constants made in registers, not loaded: the static stub packs its read-only data without
// alignment, and a constant vector would be read from there by an aligned load.
[[gnu::target("sse2")]] inline Crc16Lanes crc16_lanes(std::uint64_t low, std::uint64_t high) {
    asm("" : "+r"(low), "+r"(high));
    return Crc16Lanes{(long long)low, (long long)high};
}

// The block moved forward by a distance whose two constants are in k (H's low, L's high).
[[gnu::target("sse2,pclmul")]] inline Crc16Lanes crc16_forward(Crc16Lanes x, Crc16Lanes k) {
    return Crc16Lanes(__builtin_ia32_pclmulqdq128(x, k, 0x00)) ^
           Crc16Lanes(__builtin_ia32_pclmulqdq128(x, k, 0x11));
}

// Folds n >= 64 bytes into crc.
[[gnu::target("sse2,pclmul")]] inline std::uint16_t crc16_fold_carryless(const std::uint16_t* table,
                                                                         std::uint16_t crc,
                                                                         const std::uint8_t* bytes,
                                                                         std::size_t n) {
    using Lanes = Crc16Lanes;
    // The running CRC enters as the first two bytes of the run, XORed in, as the table does.
    const Lanes running = {crc, 0};
    Lanes a0 = crc16_load_block(bytes) ^ running;
    Lanes a1 = crc16_load_block(bytes + 16), a2 = crc16_load_block(bytes + 32),
          a3 = crc16_load_block(bytes + 48);
    bytes += 64;
    n -= 64;
    const Lanes by_four = crc16_lanes(crc16_reflected(crc16_power_mod(512 + 64 - 1)),
                                      crc16_reflected(crc16_power_mod(512 - 1)));
    for (; n >= 64; n -= 64, bytes += 64) {
        a0 = crc16_forward(a0, by_four) ^ crc16_load_block(bytes);
        a1 = crc16_forward(a1, by_four) ^ crc16_load_block(bytes + 16);
        a2 = crc16_forward(a2, by_four) ^ crc16_load_block(bytes + 32);
        a3 = crc16_forward(a3, by_four) ^ crc16_load_block(bytes + 48);
    }
    const Lanes by_one = crc16_lanes(crc16_reflected(crc16_power_mod(128 + 64 - 1)),
                                     crc16_reflected(crc16_power_mod(128 - 1)));
    a1 ^= crc16_forward(a0, by_one);
    a2 ^= crc16_forward(a1, by_one);
    a3 ^= crc16_forward(a2, by_one);
    for (; n >= 16; n -= 16, bytes += 16) a3 = crc16_forward(a3, by_one) ^ crc16_load_block(bytes);
    std::uint8_t last[16];
    __builtin_memcpy(last, &a3, 16);
    crc = 0;
    for (std::uint8_t b : last) crc = table[(crc ^ b) & 0xFF] ^ (crc >> 8);
    for (std::size_t i = 0; i < n; ++i) crc = table[(crc ^ bytes[i]) & 0xFF] ^ (crc >> 8);
    return crc;
}
#endif

// The same result, eight bytes at a time (or, where it is built and runs, 16 bytes a step).
inline std::uint16_t crc16_fold(const std::uint16_t* table, const std::uint16_t* slices,
                                std::uint16_t crc, const std::uint8_t* bytes, std::size_t n) {
#ifdef SFX_CRC16_CARRYLESS
    if (n >= 64 && crc16_carryless_available()) return crc16_fold_carryless(table, crc, bytes, n);
#endif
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

// The slices are left out where data memory is short, in the small form (the DOS stub, whose
// data, heap and stack share 64 KB), and in the static stub where the carry-less fold is built:
// there they would serve only a processor without it and the short runs, and cost the stub's
// file their code. The extraction then never allocates them and folds with the table alone, one
// byte at a time (long runs carry-less where the processor can), to the same CRC.
#ifdef SFX_CRC16_CARRYLESS
constexpr bool crc16_carryless_built = true;
#else
constexpr bool crc16_carryless_built = false;
#endif
constexpr bool crc16_slices_used = SFX_DECODER_FORM == SFX_DECODER_WIDE ||
                                   (SFX_DECODER_FORM == SFX_DECODER_FAST && !crc16_carryless_built);

inline void crc16_add(Crc16* crc, const std::uint8_t* bytes, std::size_t n) {
    if constexpr (crc16_slices_used) {
        crc->value = crc16_fold(crc->table, crc->slices, crc->value, bytes, n);
        return;
    }
#ifdef SFX_CRC16_CARRYLESS
    if (n >= 64 && crc16_carryless_available()) {
        crc->value = crc16_fold_carryless(crc->table, crc->value, bytes, n);
        return;
    }
#endif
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
