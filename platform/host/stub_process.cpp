// The static stub's environment, signal and terminal-control calls, in place of the C
// library's.
//
// The library's versions serve threaded programs: sigaction takes locks and keeps signals of
// the library's own, raise blocks every signal around the kill, ioctl converts 32-bit time
// records; tcsetattr and sigaltstack check arguments the stub always passes right. The stub is one
// thread that never creates another, so each of these is the system call alone. Only the static
// build links this file, and only where the kernel's signal record is laid out as below (64-bit x86
// and ARM); elsewhere the library's stay in place.
#include <csignal>
#include <cstdarg>
#include <cstring>
#include <poll.h>
#include <sys/ioctl.h>
#include <sys/syscall.h>
#include <termios.h>
#include <unistd.h>

// (Never over glibc, whose declarations of these differ.)
#if (defined(__x86_64__) || defined(__aarch64__)) && !defined(__GLIBC__)

namespace {

// The kernel's sigaction record; its signal set is one 64-bit word.
struct KernelAction {
    void (*handler)(int);
    unsigned long flags;
    void (*restorer)();
    unsigned long mask;
};

constexpr unsigned long restorer_flag = 0x04000000; // SA_RESTORER
constexpr int kernel_set_bytes = 8;

} // namespace

extern "C" {

// The C library's return-from-handler trampoline (a system call of its own, in assembly).
void __restore_rt();

// (Compared by hand: the stub has no other use for the library's strncmp.)
char* getenv(const char* name) {
    for (char** entry = environ; entry && *entry; ++entry) {
        const char* a = *entry;
        const char* b = name;
        while (*b && *a == *b) {
            ++a;
            ++b;
        }
        if (!*b && *a == '=') return const_cast<char*>(a + 1);
    }
    return nullptr;
}

int sigaction(int sig, const struct sigaction* action, struct sigaction* old) {
    // Each record is filled before it is read: next when there is an action, previous by the
    // kernel.
    KernelAction next, previous;
    if (action) {
        next.handler = action->sa_handler;
        next.flags = (unsigned long)action->sa_flags | restorer_flag;
        next.restorer = __restore_rt;
        std::memcpy(&next.mask, &action->sa_mask, kernel_set_bytes);
    }
    long result = syscall(SYS_rt_sigaction, sig, action ? &next : nullptr,
                          old ? &previous : nullptr, kernel_set_bytes);
    // The old action as the stub reads it back: handler, flags and the signals it blocks (the
    // set's words past the kernel's first are never used).
    if (result == 0 && old) {
        old->sa_handler = previous.handler;
        old->sa_flags = int(previous.flags & ~restorer_flag);
        std::memcpy(&old->sa_mask, &previous.mask, kernel_set_bytes);
    }
    return int(result);
}

int raise(int sig) {
    return int(syscall(SYS_tkill, syscall(SYS_gettid), sig));
}

int ioctl(int fd, int request, ...) {
    va_list arguments;
    va_start(arguments, request);
    void* argument = va_arg(arguments, void*);
    va_end(arguments);
    return int(syscall(SYS_ioctl, fd, request, argument));
}

int tcgetattr(int fd, struct termios* mode) {
    return syscall(SYS_ioctl, fd, TCGETS, mode) == 0 ? 0 : -1;
}

// `when` is TCSANOW, TCSADRAIN or TCSAFLUSH, which the kernel numbers from TCSETS on.
int tcsetattr(int fd, int when, const struct termios* mode) {
    return syscall(SYS_ioctl, fd, TCSETS + when, mode) == 0 ? 0 : -1;
}

int sigaltstack(const stack_t* stack, stack_t* old) {
    return int(syscall(SYS_sigaltstack, stack, old));
}

#ifdef SYS_poll
int poll(struct pollfd* fds, nfds_t count, int timeout_ms) {
    return int(syscall(SYS_poll, fds, count, timeout_ms));
}
#endif

int isatty(int fd) {
    struct winsize size;
    return syscall(SYS_ioctl, fd, TIOCGWINSZ, &size) == 0;
}

} // extern "C"

#endif
