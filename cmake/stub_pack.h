// The static stub's packing: its code segment (code and read-only data) compressed into a loader
// segment, unpacked by a small loader (cmake/stub_loader.S) at start-up where it was linked.
//
// The compressed form, as the loader reads it: a bit stream and whole bytes interleaved in one
// byte stream. Bits come from bytes taken when the last one is spent, highest bit first; the
// bytes of literals and offsets come in the order the loader meets them. Tokens:
//   0 BYTE                 a literal
//   1 G(h) ...             a match, h >= 2 (G: below):
//     h == 2: G(len)            the last offset again
//     h >= 3: LOW G(len)        offset ((h - 3) << 8 | LOW) + 1, which becomes the last offset;
//                               len one more than G's value from offset far_offset on
// G(v) for v >= 2, the bits of v below its highest 1, highest first, each followed by 1 for "more"
// or 0 for "last". The last offset starts at 0 (never used as one). Offsets reach 65535 back.
// The stream stops where its output does: the loader knows how many bytes it unpacks.
//
// Before compression, the four bytes after every 0xE8 (call rel32) are turned from relative
// into absolute addresses (plus the address of the byte after the 0xE8), and skipped: the same
// function called from many places then compresses as repeated bytes. The scan is of bytes
// whose 0xE8 is followed by four more within the segment.
//
// The stream comes in two parts: the packed file has its data segment at a file offset fixed
// by its address, and the first part fills the room in front of it, the second comes after it.
// The second goes on from the first's output (it may copy from it) and its last offset.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

using Bytes = std::vector<unsigned char>;

// Offsets from this on cost one byte more of length (the least match there is 3 bytes).
constexpr std::uint32_t stub_pack_far_offset = 0x0800;
constexpr std::uint32_t stub_pack_window = 65535;

struct PackedCode {
    Bytes first;       // the stream for the output's first `split` bytes
    Bytes second;      // the stream for the rest
    std::size_t split; // bytes of output the first stream makes
};

// Compresses `code`, to be unpacked at `address`, with a first part of at most `room` bytes.
PackedCode pack_code(const Bytes& code, std::uint32_t address, std::size_t room);

// The reverse: `size` bytes into *out, or false when the streams are cut short or copy from
// before the output's start. The loader's own steps, in C++.
bool unpack_code(const unsigned char* first, std::size_t first_size, const unsigned char* second,
                 std::size_t second_size, std::size_t split, std::size_t size,
                 std::uint32_t address, Bytes* out);

// The ELF side (cmake/stub_pack_elf.cpp).

// The loader's machine code with its parameter block (filled in by pack_stub).
struct LoaderCode {
    const unsigned char* bytes;
    std::size_t size;
    std::size_t params; // offset of the parameter block in bytes
};
LoaderCode stub_loader();

// What pack_stub made, for the build's figures.
struct PackReport {
    std::size_t code_bytes;   // the code segment's file bytes, unpacked
    std::size_t stream_bytes; // both parts of the stream
    std::size_t padding;      // bytes left over in the room in front of the data
};

// Writes the packed ELF of `elf` (a static x86-64 executable of two loadable segments, code
// then data) into *out; false with *error set when `elf` is not one it can pack.
bool pack_stub(const Bytes& elf, const LoaderCode& loader, Bytes* out, PackReport* report,
               std::string* error);

// The code segment a packed file unpacks to, from its loader's parameters and streams;
// false with *error set when `packed` is no file pack_stub made or its streams are damaged.
bool unpack_stub(const Bytes& packed, Bytes* code, std::uint64_t* address, std::string* error);

// The code segment of an unpacked stub (its first loadable segment's file bytes).
bool code_segment(const Bytes& elf, Bytes* code, std::uint64_t* address, std::string* error);
