// The static stub's start-up, in place of the C library's __libc_start_main.
//
// musl's start file calls __libc_start_main(main, argc, argv, ...). The library's own sets up,
// besides what every program needs, the state of calls the stub never makes (the page size,
// the program's short name, the processor's feature words, the dynamic linker's view of the
// process, the kernel's shortcut pages for the clock, the stack-protector canary). This one does
// what the stub's calls rely on, in the library's order: the environment; the thread pointer,
// behind which errno lives, on a zeroed thread record of its own whose first word points at
// itself, which is all the library's errno reads of it (the library's __init_tp also fills in
// what its thread and locale calls read, which the stub does not link; its __init_tls would first
// lay out thread-local storage, which the stub has none of: the build refuses a stub that has,
// see cmake/musl_trim.cpp); for a program started with raised privileges, closed standard
// descriptors reopened on /dev/null, so that no file the program opens becomes one of them; the
// constructors; main; then the process ends by _exit. The library's exit would run the
// functions registered with atexit and the destructors' list, and the stub has neither (no
// atexit or __cxa_atexit is linked, and no .fini_array), so it would come to the same system
// call 85 bytes later. The auxiliary vector is kept for getauxval. No canary: the stub and
// the library's objects it links are built without the stack protector, so nothing reads one.
// Which of the library's objects the stub may link at all, each with what it relies on here, is
// the list cmake/stub_libc_objects.txt, which the build checks after every link: one of its
// calls that would read state this start-up leaves unset (the clock's shortcut pages, the
// library's own auxiliary vector, the canary) fails the build instead. The system call wrapper
// itself is here too, being the processor's own instruction. Only the static build links this
// file, and only against musl on 64-bit x86.
#include <cerrno>
#include <cstdarg>
#include <cstddef>
#include <cstdlib>
#include <elf.h>
#include <fcntl.h>
#include <poll.h>
#include <sys/auxv.h>
#include <sys/syscall.h>
#include <unistd.h>

// (Never over glibc, whose start-up is another.)
#if defined(__x86_64__) && !defined(__GLIBC__)

namespace {

std::size_t* auxiliary_vector;

// The thread record: larger than the library's (under 200 bytes here), aligned as it asks.
alignas(64) unsigned char thread_record[512];

// arch_prctl's request to set the thread pointer (the kernel's header is not in the library's).
constexpr long arch_set_fs = 0x1002;

} // namespace

extern "C" {

extern char** __environ;
// Laid out by the linker around the constructor list.
extern void (*const __init_array_start[])();
extern void (*const __init_array_end[])();

// Every system call of the stub goes through here: the call itself, and errno from the
// kernel's negative answers (-1 to -4095), as the library's does. Written out in assembly: the
// arguments come in the calling convention's registers (the sixth after the number on the
// stack) and go out in the kernel's, one move each, where reading them through va_arg took 150
// bytes more. A call with fewer arguments leaves the rest as whatever the registers and the
// caller's frame hold, which the kernel does not read.
__attribute__((naked)) long syscall(long, ...) {
    asm("mov %rdi, %rax\n\t"
        "mov %rsi, %rdi\n\t"
        "mov %rdx, %rsi\n\t"
        "mov %rcx, %rdx\n\t"
        "mov %r8, %r10\n\t"
        "mov %r9, %r8\n\t"
        "mov 8(%rsp), %r9\n\t"
        "syscall\n\t"
        "cmp $-4095, %rax\n\t"
        "jae 1f\n\t"
        "ret\n"
        "1:\n\t"
        "neg %eax\n\t"
        "push %rax\n\t"
        "call __errno_location\n\t"
        "pop %rcx\n\t"
        "mov %ecx, (%rax)\n\t"
        "or $-1, %rax\n\t"
        "ret");
}

unsigned long getauxval(unsigned long type) {
    for (std::size_t* a = auxiliary_vector; a && a[0]; a += 2)
        if (a[0] == type) return a[1];
    return 0;
}

int __libc_start_main(int (*main)(int, char**, char**), int argc, char** argv, void (*)(),
                      void (*)(), void (*)()) {
    char** environment = argv + argc + 1;
    __environ = environment;
    char** end = environment;
    while (*end) ++end;
    auxiliary_vector = reinterpret_cast<std::size_t*>(end + 1);
    *reinterpret_cast<void**>(thread_record) = thread_record;
    if (syscall(SYS_arch_prctl, arch_set_fs, thread_record) < 0) _exit(127);
    if (getauxval(AT_SECURE) || getauxval(AT_UID) != getauxval(AT_EUID) ||
        getauxval(AT_GID) != getauxval(AT_EGID)) {
        struct pollfd standard[3] = {{0, 0, 0}, {1, 0, 0}, {2, 0, 0}};
        if (syscall(SYS_poll, standard, 3, 0) < 0) _exit(127);
        for (const pollfd& fd : standard)
            if ((fd.revents & POLLNVAL) && open("/dev/null", O_RDWR) < 0) _exit(127);
    }
    for (auto* constructor = __init_array_start; constructor < __init_array_end; ++constructor)
        (*constructor)();
    _exit(main(argc, argv, environment));
}

} // extern "C"

#endif
