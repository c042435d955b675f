// The real installer in an 80x25 pseudo-terminal: how many bytes it sends to the terminal and
// how much memory the process takes at its peak.
//
// The installer runs with DIR as its current directory (so its default destination C:\... lies
// inside DIR). Whenever it has been silent for a while it is waiting on a key, and it gets
// Enter: at the title, at the destination field and at the completion box. The bytes it wrote
// are counted per phase, a phase ending where a key was sent.
//
// Usage: pty_install [--silence-ms N] DIR INSTALLER
// Prints: total bytes to the terminal, the bytes of each phase, keys sent, the child's peak
// resident memory (KiB, from wait4) and its exit status. Exit status 1 when the installer
// fails or never ends (after 120 keys).
#include <poll.h>
#include <pty.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace {

constexpr int max_keys = 120;

struct Outcome {
    std::vector<unsigned long long> phases{0};
    int keys = 0;
    int status = -1;
    long peak_kib = 0;
};

// Reads what the installer wrote until it falls silent; false once the terminal is gone.
bool drain(int master, int silence_ms, Outcome& out) {
    for (;;) {
        pollfd p{master, POLLIN, 0};
        int ready = poll(&p, 1, silence_ms);
        if (ready == 0) return true;
        if (ready < 0 && errno == EINTR) continue;
        char buffer[65536];
        ssize_t n = read(master, buffer, sizeof buffer);
        if (n <= 0) return false; // EIO: the child has closed its side
        out.phases.back() += (unsigned long long)n;
    }
}

void run_child(const char* dir, const char* installer) {
    if (chdir(dir) != 0) {
        std::perror(dir);
        _exit(126);
    }
    setenv("TERM", "xterm-256color", 1);
    execl(installer, installer, (char*)nullptr);
    std::perror(installer);
    _exit(127);
}

} // namespace

int main(int argc, char** argv) {
    int silence_ms = 400;
    std::vector<const char*> args;
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--silence-ms") == 0 && i + 1 < argc)
            silence_ms = std::atoi(argv[++i]);
        else
            args.push_back(argv[i]);
    }
    if (args.size() != 2) {
        std::fprintf(stderr, "usage: pty_install [--silence-ms N] DIR INSTALLER\n");
        return 2;
    }
    winsize size{};
    size.ws_row = 25;
    size.ws_col = 80;
    int master = -1;
    pid_t child = forkpty(&master, nullptr, nullptr, &size);
    if (child < 0) {
        std::perror("forkpty");
        return 2;
    }
    if (child == 0) run_child(args[0], args[1]);

    Outcome out;
    while (drain(master, silence_ms, out) && out.keys < max_keys) {
        if (waitpid(child, nullptr, WNOHANG | WNOWAIT) == child) break;
        if (write(master, "\r", 1) != 1) break;
        ++out.keys;
        out.phases.push_back(0);
    }
    if (out.keys >= max_keys) kill(child, SIGTERM);
    rusage usage{};
    int status = 0;
    wait4(child, &status, 0, &usage);
    drain(master, 50, out);
    close(master);
    out.status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    out.peak_kib = usage.ru_maxrss;

    unsigned long long total = 0;
    for (unsigned long long p : out.phases) total += p;
    std::printf("terminal %llu bytes  phases", total);
    for (unsigned long long p : out.phases) std::printf(" %llu", p);
    std::printf("  keys %d  peak %ld KiB  status %d\n", out.keys, out.peak_kib, out.status);
    return out.status == 0 && out.keys < max_keys ? 0 : 1;
}
