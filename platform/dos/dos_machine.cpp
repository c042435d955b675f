/*
 * Passes a register block through interrupt 21h and back, and holds the start-up's segment words.
 */
#include "platform/dos/dos_machine.h"

extern "C" {
std::uint16_t dos_psp_segment;
std::uint16_t dos_save_segment;
}

void dos_interrupt(DosRegisters* r) {
    // The memory clobber is needed because DOS reads and writes buffers the compiler sees only as
    // 16-bit numbers.
    asm volatile("int $0x21"
                 : "=@ccc"(r->carry), "+a"(r->ax), "+b"(r->bx), "+c"(r->cx), "+d"(r->dx),
                   "+S"(r->si), "+D"(r->di)
                 :
                 : "memory");
}
