#include "platform/host/run_end.h"

#include <csignal>
#include <cstring>
#include <sys/syscall.h>
#include <unistd.h>

#include "platform/host/file_writer.h"
#include "platform/host/term_render.h"

namespace {

// All zero: SIG_DFL, an empty mask, no flags. Not const: in zeroed memory it costs the file
// nothing.
struct sigaction default_action;
// The same but SIG_IGN, which the note sets itself (zeroed memory again).
struct sigaction ignore_action;

void on_ending_signal(int sig) {
    run_end_by_signal(sig);
}

constexpr char removed[] = "Removed the incomplete file ";
constexpr std::size_t removed_bytes = sizeof removed - 1;

// The file's name comes from the kernel, so no path resolution runs in a handler. The line goes
// out in one write: a terminal that is gone, or a full pipe, simply loses it. A pipe that nobody
// reads any more loses it too: SIGPIPE is ignored first, or that write would end the run by
// SIGPIPE instead of by the signal it is ending for (when that is SIGPIPE itself, the default
// action set back below still ends the process by it).
void remove_incomplete(int fd) {
    char link[32] = "/proc/self/fd/";
    *term_put_decimal(link + std::strlen(link), unsigned(fd)) = 0;
    static char line[removed_bytes + 4096 + 1];
    char* path = line + removed_bytes;
    ssize_t n = readlink(link, path, 4096);
    if (n <= 0 || n == 4096 || path[0] != '/') return;
    path[n] = 0;
    if (syscall(SYS_unlink, path) != 0) return; // as the clock: the plain call is smaller
    std::memcpy(line, removed, removed_bytes);
    path[n] = '\n';
    ignore_action.sa_handler = SIG_IGN;
    sigaction(SIGPIPE, &ignore_action, nullptr);
    ssize_t ignored = write(STDERR_FILENO, line, removed_bytes + std::size_t(n) + 1);
    (void)ignored;
}

} // namespace

void run_end_remove_file_being_written() {
    for (int slot = 0; slot < writer_files; ++slot)
        if (writer_file_incomplete(slot)) remove_incomplete(writer_file[slot].fd_plus_one - 1);
}

void run_end_by_signal(int sig) {
    run_end_remove_file_being_written();
    if (sig == SIGQUIT) sig = SIGINT;
    // The handlers do not block the signal they run for (SA_NODEFER), so the raise takes the
    // default action at once; a crash ends even where the caller ignored it.
    sigaction(sig, &default_action, nullptr);
    raise(sig);
    _exit(128 + sig);
}

void run_end_on_signals() {
    struct sigaction action {};
    action.sa_handler = on_ending_signal;
    action.sa_flags = SA_NODEFER;
    static const int ending[] = {SIGINT, SIGTERM, SIGHUP, SIGQUIT};
    for (int sig : ending) {
        struct sigaction old;
        if (sigaction(sig, nullptr, &old) == 0 && old.sa_handler == SIG_IGN) continue;
        sigaction(sig, &action, nullptr);
    }
}
