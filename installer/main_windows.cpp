// The Windows stub's entry. Without arguments it is the full-screen run in a console screen
// buffer of its own; with them, the installer's command line (installer/command_line.h) in the
// Linux spellings, and /? for --help as Windows users type it. The program finds its own file
// through the system, not through its name on the command line.
#include <cstring>

#include "installer/command_line.h"
#include "installer/run.h"
#include "platform/dos.h"
#include "platform/windows/windows_platform.h"

int main() {
    win_console_take_breaks();
    static char program_path[win_path_chars * 3];
    if (dos_program_path(program_path, sizeof program_path) < 0) program_path[0] = 0;
    static const char* arguments[64];
    int count = win_arguments(arguments, 64);
    if (count == 0) return run_installer(program_path);
    for (int i = 0; i < count; ++i)
        if (std::strcmp(arguments[i], "/?") == 0) arguments[i] = "--help";
    const char* name = std::strrchr(program_path, '\\');
    return run_command_line(program_path, name ? name + 1 : "SETUP.EXE", count, arguments);
}
