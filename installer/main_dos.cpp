// The DOS stub's entry. There is no command line; DOS gives the program's own path in the
// environment block, and a DOS path is at most 128 bytes.
#include "installer/run.h"
#include "platform/dos.h"

int main() {
    static char program_path[128];
    if (dos_program_path(program_path, sizeof program_path) < 0) program_path[0] = 0;
    return run_installer(program_path);
}
