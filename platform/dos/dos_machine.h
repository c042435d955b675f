// The real-mode machine under the DOS build: the segments the start-up sets, interrupt calls
// and the far memory outside the program's data segment.
//
// Memory model (platform/dos/dos.ld draws the map): the code has a segment of its own (CS);
// data, heap and stack share one 64 KB segment (DS = ES = SS), so every pointer the compiler
// makes is an offset in that segment. GCC's string instructions take ES for their destination,
// so ES stays equal to DS outside the few instructions below that borrow it. Everything else in
// memory (the PSP, the environment, the BIOS data area, video memory and the platform's own
// save area above the data segment) is reached through FS with a segment:offset pair.
#pragma once

#include <cstdint>

// Segments recorded by the start-up (platform/dos/dos_entry.S) before anything else runs.
extern "C" std::uint16_t dos_psp_segment;
// A 4000-byte area above the data segment that only the display uses (the screen found at
// start, put back when the run is broken off).
extern "C" std::uint16_t dos_save_segment;

// The general registers an interrupt takes and returns; carry is the carry flag afterwards,
// which DOS sets on failure.
struct DosRegisters {
    std::uint16_t ax, bx, cx, dx, si, di;
    bool carry;
};

// Interrupt 21h with DS = ES = the data segment, so DS:DX and ES:DI pointers are plain
// pointers cast to 16 bits.
void dos_interrupt(DosRegisters* r);

// Writes a zero-terminated text to a DOS handle unchanged (standard output or error).
constexpr std::uint16_t dos_stdout = 1;
constexpr std::uint16_t dos_stderr = 2;
void dos_print(std::uint16_t handle, const char* text);

inline std::uint16_t near_offset(const void* p) {
    return static_cast<std::uint16_t>(reinterpret_cast<std::uintptr_t>(p));
}

inline std::uint8_t far_read_byte(std::uint16_t segment, std::uint32_t offset) {
    std::uint8_t value;
    asm volatile("movw %w1, %%fs\n\tmovb %%fs:(%2), %0" : "=q"(value) : "r"(segment), "r"(offset));
    return value;
}

inline std::uint16_t far_read_word(std::uint16_t segment, std::uint32_t offset) {
    std::uint16_t value;
    asm volatile("movw %w1, %%fs\n\tmovw %%fs:(%2), %0" : "=r"(value) : "r"(segment), "r"(offset));
    return value;
}

// Copies dwords between segment:0 areas and the data segment, or between two far areas.
inline void far_copy_to_near(void* to, std::uint16_t segment, std::uint32_t dwords) {
    std::uint32_t from = 0;
    asm volatile("movw %w3, %%fs\n\trep movsl %%fs:(%%esi), %%es:(%%edi)"
                 : "+D"(to), "+S"(from), "+c"(dwords)
                 : "r"(segment)
                 : "memory");
}

inline void near_copy_to_far(std::uint16_t segment, const void* from, std::uint32_t dwords) {
    std::uint32_t to = 0;
    asm volatile("pushw %%es\n\tmovw %w3, %%es\n\trep movsl (%%esi), %%es:(%%edi)\n\tpopw %%es"
                 : "+D"(to), "+S"(from), "+c"(dwords)
                 : "r"(segment)
                 : "memory");
}

inline void far_copy(std::uint16_t to_segment, std::uint16_t from_segment, std::uint32_t dwords) {
    std::uint32_t to = 0, from = 0;
    asm volatile("movw %w4, %%fs\n\tpushw %%es\n\tmovw %w3, %%es\n\t"
                 "rep movsl %%fs:(%%esi), %%es:(%%edi)\n\tpopw %%es"
                 : "+D"(to), "+S"(from), "+c"(dwords)
                 : "r"(to_segment), "r"(from_segment)
                 : "memory");
}
