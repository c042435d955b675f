// The real installer in an 80x25 pseudo-terminal: how many bytes it sends to the terminal, how
// long it works and how much memory the process takes at its peak.
//
// The installer runs with DIR as its current directory (so its default destination C:\... lies
// inside DIR). Whenever it has been silent for a while it is waiting on a key, and it gets
// Enter: at the title, at the destination field and at the completion box. The bytes it wrote
// are counted per phase, a phase ending where a key was sent.
//
// Its working time is the run's wall time without the waits for keys: each phase counts from
// its start (the fork, or the key that began it) to the last byte the installer wrote in it,
// the last phase to the installer's exit. The silence that tells a phase is over is the
// harness's, not the installer's, and a user's keys come when they come; what is left is the
// time a peer's extraction is compared with (the process's start to its end, nothing waited for).
//
// Usage: pty_install [--silence-ms N] DIR INSTALLER
// Prints: total bytes to the terminal, the bytes of each phase, keys sent, the working time and
// the working time of each phase (times, seconds), the child's user and system CPU time, its peak
// resident memory (KiB, from wait4) and its exit status. Exit status 1 when the installer fails
// or never ends (after 120 keys).
#include <poll.h>
#include <pty.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace {

constexpr int max_keys = 120;

double now_seconds() {
    timespec t{};
    clock_gettime(CLOCK_MONOTONIC, &t);
    return double(t.tv_sec) + double(t.tv_nsec) / 1e9;
}

// A phase: the bytes the installer wrote in it, when it began and when the last byte came.
struct Phase {
    unsigned long long bytes = 0;
    double start = 0, last = 0;
};

struct Outcome {
    std::vector<Phase> phases;
    int keys = 0;
    int status = -1;
    long peak_kib = 0;
    double user_s = 0, system_s = 0;
};

void begin_phase(Outcome& out) {
    Phase p;
    p.start = p.last = now_seconds();
    out.phases.push_back(p);
}

// Reads what the installer wrote until it falls silent; false once the terminal is gone, which
// is the installer's end (the last phase's end, with or without a last byte).
bool drain(int master, int silence_ms, Outcome& out) {
    for (;;) {
        pollfd p{master, POLLIN, 0};
        int ready = poll(&p, 1, silence_ms);
        if (ready == 0) return true;
        if (ready < 0 && errno == EINTR) continue;
        char buffer[65536];
        ssize_t n = read(master, buffer, sizeof buffer);
        out.phases.back().last = now_seconds();
        if (n <= 0) return false; // EIO: the child has closed its side
        out.phases.back().bytes += (unsigned long long)n;
    }
}

double seconds_of(const timeval& t) {
    return double(t.tv_sec) + double(t.tv_usec) / 1e6;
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
    Outcome out;
    begin_phase(out);
    pid_t child = forkpty(&master, nullptr, nullptr, &size);
    if (child < 0) {
        std::perror("forkpty");
        return 2;
    }
    if (child == 0) run_child(args[0], args[1]);

    bool open = true;
    while ((open = drain(master, silence_ms, out)) && out.keys < max_keys) {
        if (waitpid(child, nullptr, WNOHANG | WNOWAIT) == child) break;
        begin_phase(out);
        if (write(master, "\r", 1) != 1) break;
        ++out.keys;
    }
    if (out.keys >= max_keys) kill(child, SIGTERM);
    rusage usage{};
    int status = 0;
    wait4(child, &status, 0, &usage);
    // An installer that ended in silence (no key needed after its last byte) ends here.
    if (open) out.phases.back().last = now_seconds();
    drain(master, 50, out);
    close(master);
    out.status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    out.peak_kib = usage.ru_maxrss;
    out.user_s = seconds_of(usage.ru_utime);
    out.system_s = seconds_of(usage.ru_stime);

    unsigned long long total = 0;
    double working = 0;
    for (const Phase& p : out.phases) {
        total += p.bytes;
        working += p.last - p.start;
    }
    std::printf("terminal %llu bytes  phases", total);
    for (const Phase& p : out.phases) std::printf(" %llu", p.bytes);
    std::printf("  keys %d  working %.3f s  times", out.keys, working);
    for (const Phase& p : out.phases) std::printf(" %.3f", p.last - p.start);
    std::printf(" s  cpu %.3f user %.3f system  peak %ld KiB  status %d\n", out.user_s,
                out.system_s, out.peak_kib, out.status);
    return out.status == 0 && out.keys < max_keys ? 0 : 1;
}
