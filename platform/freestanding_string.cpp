// The memory and string functions that GCC calls on its own, and the core by name, for the two
// stubs that link no C library: the DOS stub (16-bit code for a 386) and the Windows stub. Each
// builds this file with its own flags, among them -fno-tree-loop-distribute-patterns, so that
// these loops are not turned back into calls of the functions they define.
#include <cstddef>
#include <cstdint>

extern "C" {

void* memcpy(void* to, const void* from, std::size_t n) {
    void* d = to;
    asm volatile("rep movsb" : "+D"(d), "+S"(from), "+c"(n) : : "memory");
    return to;
}

void* memmove(void* to, const void* from, std::size_t n) {
    if (to <= from) return memcpy(to, from, n);
    auto* d = static_cast<std::uint8_t*>(to) + n - 1;
    auto* s = static_cast<const std::uint8_t*>(from) + n - 1;
    asm volatile("std\n\trep movsb\n\tcld" : "+D"(d), "+S"(s), "+c"(n) : : "memory");
    return to;
}

void* memset(void* to, int value, std::size_t n) {
    void* d = to;
    asm volatile("rep stosb" : "+D"(d), "+c"(n) : "a"(value) : "memory");
    return to;
}

int memcmp(const void* a, const void* b, std::size_t n) {
    auto* p = static_cast<const std::uint8_t*>(a);
    auto* q = static_cast<const std::uint8_t*>(b);
    for (; n != 0; --n, ++p, ++q)
        if (*p != *q) return *p < *q ? -1 : 1;
    return 0;
}

std::size_t strlen(const char* s) {
    const char* p = s;
    while (*p) ++p;
    return std::size_t(p - s);
}

int strcmp(const char* a, const char* b) {
    for (; *a && *a == *b; ++a, ++b) {}
    return int(static_cast<unsigned char>(*a)) - int(static_cast<unsigned char>(*b));
}

char* strrchr(const char* s, int c) {
    const char* last = nullptr;
    for (;; ++s) {
        if (*s == char(c)) last = s;
        if (*s == 0) return const_cast<char*>(last);
    }
}

} // extern "C"
