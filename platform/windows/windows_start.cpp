// The Windows stub's start-up and the little of a C runtime that GCC and the core call: memory
// and string functions, malloc over the process heap, and the command line split into words.
// No C library is linked (the stub asks only kernel32 for anything), so this is all there is
// before main.
#include <windows.h>

#include <cstddef>
#include <cstdint>

#include "platform/cp437.h"
#include "platform/windows/windows_platform.h"

int main();

extern "C" {

int strncmp(const char* a, const char* b, std::size_t n) {
    for (; n && *a && *a == *b; --n, ++a, ++b) {}
    return n ? std::uint8_t(*a) - std::uint8_t(*b) : 0;
}

char* strcpy(char* to, const char* from) {
    char* d = to;
    while ((*d++ = *from++)) {}
    return to;
}

char* strcat(char* to, const char* from) {
    strcpy(to + strlen(to), from);
    return to;
}

char* strchr(const char* s, int c) {
    for (;; ++s) {
        if (*s == char(c)) return const_cast<char*>(s);
        if (!*s) return nullptr;
    }
}

void* malloc(std::size_t n) {
    return HeapAlloc(GetProcessHeap(), 0, n);
}

void* calloc(std::size_t count, std::size_t size) {
    if (size && count > SIZE_MAX / size) return nullptr;
    return HeapAlloc(GetProcessHeap(), HEAP_ZERO_MEMORY, count * size);
}

void* realloc(void* block, std::size_t n) {
    if (!block) return malloc(n);
    return HeapReAlloc(GetProcessHeap(), 0, block, n);
}

void free(void* block) {
    if (block) HeapFree(GetProcessHeap(), 0, block);
}

// GCC on Windows targets calls this first thing in main, for the C runtime's constructors; the
// stub has none.
void __main() {}

void mainCRTStartup() {
    ExitProcess(UINT(main()));
}

} // extern "C"

namespace {

constexpr std::size_t argument_bytes = 4096;
char argument_text[argument_bytes];

void put(char*& at, const char* end, wchar_t c) {
    if (at >= end) return;
    int byte = unicode_to_cp437(std::uint16_t(c));
    *at++ = byte > 0 ? char(byte) : '?';
}

} // namespace

// The rules of the system's own splitting: 2n backslashes before a quote are n backslashes and
// the quote opens or closes; 2n+1 are n and a literal quote; other backslashes are themselves.
// The program's name, the first word, ends at its first blank or closing quote alone.
int win_arguments(const char** out, int most) {
    const wchar_t* line = GetCommandLineW();
    bool quoted = false;
    for (; *line && (quoted || (*line != L' ' && *line != L'\t')); ++line)
        if (*line == L'"') quoted = !quoted;
    char* at = argument_text;
    const char* end = argument_text + argument_bytes - 1;
    int count = 0;
    for (;;) {
        while (*line == L' ' || *line == L'\t') ++line;
        if (!*line || count == most || at >= end) break;
        out[count++] = at;
        quoted = false;
        for (; *line && (quoted || (*line != L' ' && *line != L'\t')); ++line) {
            int slashes = 0;
            while (*line == L'\\') ++slashes, ++line;
            if (*line == L'"') {
                for (int i = 0; i < slashes / 2; ++i) put(at, end, L'\\');
                if (slashes % 2) {
                    put(at, end, L'"');
                } else if (quoted && line[1] == L'"') {
                    put(at, end, L'"'); // "" inside quotes: a quote
                    ++line;
                } else {
                    quoted = !quoted;
                }
            } else {
                for (int i = 0; i < slashes; ++i) put(at, end, L'\\');
                if (!*line || (!quoted && (*line == L' ' || *line == L'\t'))) break;
                put(at, end, *line);
            }
        }
        *at++ = 0;
        if (!*line) break;
    }
    return count;
}
