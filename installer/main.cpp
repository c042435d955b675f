// The stub's entry: the run over the program's own file. There is no command line; the program
// finds itself through the system.
#include <cstring>
#include <unistd.h>

#include "installer/run.h"
#include "platform/dos.h"
#include "platform/drives.h"

int main() {
    static char program_path[drive_host_path_bytes];
    if (dos_program_path(program_path, sizeof program_path) < 0) {
        const char* line = "Error: the installer cannot find its own file.\n";
        (void)!write(STDERR_FILENO, line, std::strlen(line));
        return 1;
    }
    return run_installer(program_path);
}
