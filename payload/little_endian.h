// Numbers in the installer's files (entry headers, the count, the settings block) and in LZH
// archives are little-endian. One reading and writing of them for the stub and the tool.
#pragma once

#include <cstdint>

// On a little-endian machine a read is one load: the size builds leave out the optimisation
// that would see that in the bytes put together (the stub was 112 bytes larger so). The
// compiler's own copy, which it expands in place even in the DOS build, which has no builtins.
#if defined(__GNUC__) && defined(__BYTE_ORDER__) && __BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__
inline std::uint16_t get_u16(const std::uint8_t* p) {
    std::uint16_t v;
    __builtin_memcpy(&v, p, sizeof v);
    return v;
}

inline std::uint32_t get_u32(const std::uint8_t* p) {
    std::uint32_t v;
    __builtin_memcpy(&v, p, sizeof v);
    return v;
}
#else
inline std::uint16_t get_u16(const std::uint8_t* p) {
    return std::uint16_t(p[0] | (p[1] << 8));
}

inline std::uint32_t get_u32(const std::uint8_t* p) {
    return std::uint32_t(p[0]) | std::uint32_t(p[1]) << 8 | std::uint32_t(p[2]) << 16 |
           std::uint32_t(p[3]) << 24;
}
#endif

inline void put_u16(std::uint8_t* p, std::uint16_t v) {
    p[0] = std::uint8_t(v);
    p[1] = std::uint8_t(v >> 8);
}

inline void put_u32(std::uint8_t* p, std::uint32_t v) {
    put_u16(p, std::uint16_t(v));
    put_u16(p + 2, std::uint16_t(v >> 16));
}

// The same onto the end of a growing buffer (any container of bytes with push_back).
template <typename Bytes> void append_u16(Bytes& out, std::uint16_t v) {
    out.push_back(std::uint8_t(v));
    out.push_back(std::uint8_t(v >> 8));
}

template <typename Bytes> void append_u32(Bytes& out, std::uint32_t v) {
    append_u16(out, std::uint16_t(v));
    append_u16(out, std::uint16_t(v >> 16));
}
