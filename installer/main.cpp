// The stub's entry. Without arguments it is the full-screen run over the program's own file;
// with arguments, the installer's command line (installer/command_line.h). Either way the
// program finds its own file through the system, not through its name on the command line.
#include "installer/command_line.h"
#include "installer/run.h"
#include "platform/dos.h"
#include "platform/drives.h"
#include "platform/host/run_end.h"

int main(int argc, char** argv) {
    static char program_path[drive_host_path_bytes];
    // A program that cannot find its own file cannot open it either: the run then says it
    // has no data, as for any file it cannot open.
    if (dos_program_path(program_path, sizeof program_path) < 0) program_path[0] = 0;
    const char* name = argc > 0 ? argv[0] : nullptr;
    if (argc > 1) {
        // Without the display, whose start sets up the same ending, a signal still removes the
        // file it stopped in the middle of.
        run_end_on_signals();
        return run_command_line(program_path, name, argc - 1, argv + 1);
    }
    int status = run_installer(program_path);
    if (status == run_exit_no_terminal) print_no_terminal_hint(name);
    return status;
}
