#include "platform/dos/dos_break.h"

#include "platform/dos/dos_machine.h"
#include "platform/pc.h"

namespace {

constexpr std::uint16_t exit_broken_off = 0x4C00 | 130; // as a shell reports SIGINT

bool breaking = false;
bool breaks_are_keys = false;

} // namespace

extern "C" int dos_break_ignored() {
    return breaking || breaks_are_keys ? 1 : 0;
}

void pc_break_reads_as_key() {
    breaks_are_keys = true;
}

extern "C" void dos_break_run() {
    breaking = true;
    dos_display_restore_found();
    dos_remove_partial_file(); // after the screen, which the line it prints must follow
    DosRegisters r = {};
    r.ax = exit_broken_off;
    for (;;) dos_interrupt(&r);
}
