// The static stub's start-up, in place of the C library's __libc_start_main.
//
// musl's start file calls __libc_start_main(main, argc, argv, ...). The library's own sets up,
// besides what every program needs, the state of calls the stub never makes (the page size,
// the program's short name, the processor's feature words, the dynamic linker's view of the
// process). This one does what the stub's calls rely on, in the library's order: the
// environment; the thread pointer, behind which errno lives (the library's __init_tls); the
// stack-protector canary from the kernel's random bytes, where the processor's ABI keeps it
// (the thread record's word at %fs:0x28), with its second byte zero as the library makes it; for a
// program started with raised privileges, closed standard descriptors reopened on /dev/null,
// so that no file the program opens becomes one of them; the constructors; main; exit. The
// auxiliary vector is kept for getauxval, and the kernel's shortcut pages are not used: the
// library's clock calls then make the system call, as they do on kernels without them.
// Only the static build links this file, and only against musl on 64-bit x86.
#include <cstddef>
#include <cstdlib>
#include <cstring>
#include <elf.h>
#include <fcntl.h>
#include <poll.h>
#include <sys/auxv.h>
#include <sys/syscall.h>
#include <unistd.h>

// (Never over glibc, whose start-up is another.)
#if defined(__x86_64__) && !defined(__GLIBC__)

namespace {

constexpr std::size_t aux_count = 38; // the kinds the library's own start-up keeps
std::size_t* auxiliary_vector;

} // namespace

extern "C" {

// The library's own, with the thread record only it knows.
void __init_tls(std::size_t* aux);
extern char** __environ;
// Laid out by the linker around the constructor list.
extern void (*const __init_array_start[])();
extern void (*const __init_array_end[])();

unsigned long getauxval(unsigned long type) {
    for (std::size_t* a = auxiliary_vector; a && a[0]; a += 2)
        if (a[0] == type) return a[1];
    return 0;
}

void* __vdsosym(const char*, const char*) {
    return nullptr;
}

int __libc_start_main(int (*main)(int, char**, char**), int argc, char** argv, void (*)(),
                      void (*)(), void (*)()) {
    char** environment = argv + argc + 1;
    __environ = environment;
    char** end = environment;
    while (*end) ++end;
    auxiliary_vector = reinterpret_cast<std::size_t*>(end + 1);
    std::size_t aux[aux_count] = {};
    for (std::size_t* a = auxiliary_vector; a[0]; a += 2)
        if (a[0] < aux_count) aux[a[0]] = a[1];
    __init_tls(aux);
    unsigned long canary = 0;
    if (aux[AT_RANDOM])
        std::memcpy(&canary, reinterpret_cast<void*>(aux[AT_RANDOM]), sizeof canary);
    canary &= ~0xFF00ul; // a zero byte ends string copies that run over it
    asm volatile("movq %0, %%fs:0x28" : : "r"(canary) : "memory");
    if (aux[AT_SECURE] || aux[AT_UID] != aux[AT_EUID] || aux[AT_GID] != aux[AT_EGID]) {
        struct pollfd standard[3] = {{0, 0, 0}, {1, 0, 0}, {2, 0, 0}};
        if (syscall(SYS_poll, standard, 3, 0) < 0) _exit(127);
        for (const pollfd& fd : standard)
            if ((fd.revents & POLLNVAL) && open("/dev/null", O_RDWR) < 0) _exit(127);
    }
    for (auto* constructor = __init_array_start; constructor < __init_array_end; ++constructor)
        (*constructor)();
    std::exit(main(argc, argv, environment));
}

} // extern "C"

#endif
