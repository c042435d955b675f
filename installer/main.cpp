// The stub's entry: the run over the program's own file. There is no command line; the program
// finds itself through the system.
#include <cstring>
#include <unistd.h>

#include "installer/run.h"
#include "platform/dos.h"
#include "platform/drives.h"

int main() {
    static char program_path[drive_host_path_bytes];
    // A program that cannot find its own file cannot open it either: the run then says it
    // has no data, as for any file it cannot open.
    if (dos_program_path(program_path, sizeof program_path) < 0) program_path[0] = 0;
    return run_installer(program_path);
}
